// The explorer's Web Worker: the WebAssembly engine (depletion.js, which the
// build puts in front of this file) runs here, so that a run never blocks
// the page. Requests are answered in the order they come:
//   {type: 'load', folder, texts}      keeps the run folder's file bytes
//   {type: 'run', edits}               -> {result}: one run with the edits
//   {type: 'values', target}           -> {values} or {error}
//   {type: 'edited', edits}            -> {interaction, field, mine} bytes or {error}
// Every answer carries the request's id and the time it took (ms).
'use strict';

let engine = null;
let base = null;
let ready = null;

function start() {
  ready = createDepletion().then((module) => { engine = module; });
}
start();

function answer(request) {
  switch (request.type) {
    case 'load':
      base = { folder: request.folder, texts: request.texts };
      return {};
    case 'run':
      return { result: engine.run(base.folder, base.texts, request.edits) };
    case 'values':
      return engine.values(base.folder, base.texts, request.target);
    case 'edited':
      return engine.edited(base.folder, base.texts, request.edits);
    default:
      return { error: 'unknown request ' + request.type };
  }
}

self.onmessage = (event) => {
  const request = event.data;
  ready.then(() => {
    const started = performance.now();
    let reply;
    try {
      reply = answer(request);
    } catch (error) {
      // The engine stops whole when a run cannot get the memory it needs
      // (a browser gives a page at most a few GiB): a fresh one takes over.
      reply = { crash: 'the run stopped inside the engine (' + String(error) +
                '): most likely it needed more memory than the browser gives a page' };
      start();
    }
    reply.id = request.id;
    reply.type = request.type;
    reply.ms = performance.now() - started;
    self.postMessage(reply);
  });
};
