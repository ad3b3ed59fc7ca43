// One world run of the explorer's engine under node, in a tight loop (the
// engine's own speed, without a browser's scheduling of its workers):
//   node bench/explorer/node_run.js ENGINE.js INPUTS_FOLDER RUNS
// prints the median time of one run in ms.
'use strict';
const fs = require('fs');
const path = require('path');
const [engine, folder, runs] = process.argv.slice(2);
const read = (name) => new Uint8Array(fs.readFileSync(path.join(folder, name)));
require(path.resolve(engine))().then((module) => {
  const texts = { interaction: read('Interaction.csv'), field: read('Field.csv'), mine: read('Mine.csv') };
  for (let k = 0; k < 5; ++k) module.run('world', texts, []);
  const times = [];
  for (let k = 0; k < Number(runs); ++k) {
    const start = performance.now();
    module.run('world', texts, []);
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  console.log(times[Math.floor(times.length / 2)].toFixed(2));
});
