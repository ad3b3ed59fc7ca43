// The explorer page: sliders over a run folder's inputs, one run of the
// engine per slider position in a Web Worker, Chart.js charts of the world
// by mineral (with the records and an ensemble's bands behind) and tables of
// the peaks by continent and country. Everything the page needs comes in
// scripts (data.js, engine.js), so it works from a local folder as well as
// from any static server.
'use strict';

(function () {
  const DATA = window.DEPLETION_DATA;
  const TWH_TO_EJ = 0.0036;
  const POSITIONS = 100;  // slider steps between the ends of a range
  // Okabe-Ito: colours told apart with every common colour-vision deficiency.
  const OKABE_ITO = ['#0072B2', '#E69F00', '#009E73', '#56B4E9', '#D55E00', '#F0E442', '#CC79A7', '#000000'];
  const MINERAL_COLOURS = { Oil: '#0072B2', Gas: '#E69F00', Coal: '#009E73' };
  const DASHES = [[], [8, 4], [2, 2], [12, 3, 2, 3]];

  const $ = (id) => document.getElementById(id);
  const utf8 = new TextEncoder();

  // ---- the workers -----------------------------------------------------
  // A few workers, each with the engine and the folder's files, so that a
  // slider being dragged starts its next run while earlier ones still go on
  // (a run takes longer than the moves of a drag are apart); a result that
  // arrives after a newer one has been drawn is dropped.
  const workerUrl = URL.createObjectURL(new Blob([window.DEPLETION_ENGINE_SOURCE],
                                                 { type: 'text/javascript' }));
  const WORKERS = Math.min(4, Math.max(2, (navigator.hardwareConcurrency || 2) - 1));
  let nextId = 1;
  const waiting = new Map();
  const workers = [];
  for (let k = 0; k < WORKERS; ++k) {
    const worker = new Worker(workerUrl);
    worker.busy = false;
    worker.onmessage = (event) => {
      const reply = event.data;
      const resolve = waiting.get(reply.id);
      waiting.delete(reply.id);
      if (resolve) resolve(reply);
    };
    workers.push(worker);
  }
  function ask(request, worker) {
    request.id = nextId++;
    return new Promise((resolve) => {
      waiting.set(request.id, resolve);
      (worker || workers[0]).postMessage(request);
    });
  }
  function askAll(request) {
    return Promise.all(workers.map((worker) => ask(Object.assign({}, request), worker)));
  }

  // ---- state ---------------------------------------------------------
  const state = {
    folder: null,     // {name, texts, factors, bands, unit, history}
    sliders: [],      // see makeSlider
    result: null,     // the last run's result
    running: 0,       // runs in the workers
    launched: 0,      // runs started, counted
    shown: 0,         // the latest run drawn
    unshown: [],      // the oldest move of each run started and not yet drawn
    pending: false,
    pendingSince: null,
    generation: 0,    // bumps on every new folder
  };
  const stats = { runs: 0, draws: 0, latencies: [], engineMs: [], drawMs: [], roundTripMs: [], lastLatency: null };

  // ---- numbers -------------------------------------------------------
  // The shortest text that reads back as the same float (the series are
  // 32-bit floats).
  function floatText(value) {
    if (!Number.isFinite(value)) return '';
    for (let digits = 1; digits <= 9; ++digits) {
      const text = value.toPrecision(digits);
      if (Math.fround(Number(text)) === value) return String(Number(text));
    }
    return String(value);
  }
  function shown(value, digits) {
    if (!Number.isFinite(value)) return '–';
    const rounded = Number(value.toPrecision(digits || 4));
    return Math.abs(rounded) >= 1e5 ? rounded.toExponential(2) : String(rounded);
  }

  // ---- CSV -------------------------------------------------------------
  function csvRows(text) {
    return text.split(/\r?\n/).filter((line) => line.trim() !== '').map((line) => line.split(','));
  }

  // Uncertainty.csv (and the page's own lever file, in the same columns):
  // factor,target,how,distribution,a,b,c. Rows that share a factor's name
  // move together (the lever files use that for a mineral found in both tables).
  function parseFactors(text, file, group) {
    const rows = csvRows(text);
    const problems = [];
    const header = rows.shift() || [];
    if (header.slice(0, 6).join(',') !== 'factor,target,how,distribution,a,b') {
      return { factors: [], problems: [file + ': the header must be factor,target,how,distribution,a,b,c'] };
    }
    const byName = new Map();
    rows.forEach((cells, index) => {
      const line = index + 2;
      const [name, target, how, distribution, a, b, c] = cells.map((cell) => (cell || '').trim());
      const where = file + ': line ' + line + ': ';
      if (!['set', 'scale', 'add'].includes(how)) {
        problems.push(where + "unknown how '" + how + "' (set, scale or add)");
        return;
      }
      const range = factorRange(distribution, a, b, c);
      if (range.error) {
        problems.push(where + range.error);
        return;
      }
      let factor = byName.get(name);
      if (!factor) {
        factor = { name, group, file, how, range, targets: [], line };
        byName.set(name, factor);
      }
      factor.targets.push({ target, how, line });
    });
    return { factors: [...byName.values()], problems };
  }

  // The range a slider spans for a distribution: the whole of a bounded one,
  // three standard deviations each side of a normal, e^(mu +- 3 sigma) of a
  // lognormal; choice steps through its values.
  function factorRange(distribution, a, b, c) {
    const number = (text) => (text === '' || text === undefined ? NaN : Number(text));
    const [x, y, z] = [number(a), number(b), number(c)];
    switch (distribution) {
      case 'uniform':
        return x < y ? { min: x, max: y } : { error: 'uniform needs low a < high b' };
      case 'loguniform':
        return x > 0 && x < y ? { min: x, max: y, log: true } : { error: 'loguniform needs 0 < a < b' };
      case 'triangular':
        return x <= y && y <= z && x < z ? { min: x, max: z, mode: y } : { error: 'triangular needs a <= b <= c, a < c' };
      case 'normal':
        return y > 0 ? { min: x - 3 * y, max: x + 3 * y } : { error: 'normal needs a standard deviation b > 0' };
      case 'lognormal':
        return y > 0 ? { min: Math.exp(x - 3 * y), max: Math.exp(x + 3 * y), log: true } : { error: 'lognormal needs sigma b > 0' };
      case 'choice': {
        const values = String(a).split(';').map(Number);
        return values.length && values.every(Number.isFinite) ? { choices: values } : { error: 'choice needs numbers separated by ;' };
      }
      default:
        return { error: "unknown distribution '" + distribution + "'" };
    }
  }

  // percentiles.csv of depletion-ensemble: the world's bands by variable.
  function parseBands(text) {
    const rows = csvRows(text);
    const header = rows.shift();
    if (!header || header.slice(0, 5).join(',') !== 'Model,Scenario,Region,Variable,Unit') return null;
    const years = header.slice(5).map(Number);
    const bands = { years, variables: {} };
    for (const cells of rows) {
      if (cells[2] !== 'World') continue;
      const stat = cells[1].slice(cells[1].lastIndexOf('|') + 1);
      const variable = cells[3] === 'Production' ? 'Production' : cells[3].replace(/^Production\|/, '');
      if (cells[3] !== 'Production' && !cells[3].startsWith('Production|')) continue;
      (bands.variables[variable] = bands.variables[variable] || {})[stat] =
        cells.slice(5).map((cell) => (cell === '' ? NaN : Number(cell)));
    }
    return bands;
  }

  // The recorded world production, EJ/yr by mineral.
  function parseHistory(text) {
    const rows = csvRows(text);
    const header = rows.shift();
    const history = {};
    header.slice(1).forEach((column, k) => {
      const mineral = column.replace(/_TWh$/, '');
      const name = mineral.charAt(0).toUpperCase() + mineral.slice(1);
      history[name] = rows.filter((cells) => cells[k + 1] !== '')
        .map((cells) => ({ x: Number(cells[0]), y: Number(cells[k + 1]) * TWH_TO_EJ }));
    });
    return history;
  }

  // The recorded production of each country, EJ/yr by mineral, under the
  // world example's country names (history-names.csv maps the few that the
  // records spell otherwise).
  function parseCountryHistory(text, namesText) {
    const names = new Map(csvRows(namesText).slice(1).map(([run, record]) => [record, run]));
    const rows = csvRows(text);
    const header = rows.shift();
    const minerals = header.slice(2).map((column) => {
      const mineral = column.replace(/_TWh$/, '');
      return mineral.charAt(0).toUpperCase() + mineral.slice(1);
    });
    const history = {};
    for (const cells of rows) {
      const country = names.get(cells[0]) || cells[0];
      const byMineral = (history[country] = history[country] || {});
      minerals.forEach((mineral, k) => {
        if (cells[k + 2] === '') return;
        (byMineral[mineral] = byMineral[mineral] || []).push({ x: Number(cells[1]), y: Number(cells[k + 2]) * TWH_TO_EJ });
      });
    }
    return history;
  }

  // ---- sliders -------------------------------------------------------
  function sliderValue(slider, position) {
    if (position === slider.defaultPosition) return slider.defaultValue;
    const range = slider.range;
    if (range.choices) return range.choices[position];
    const f = position / POSITIONS;
    const value = range.log ? Math.exp(Math.log(range.min) + f * (Math.log(range.max) - Math.log(range.min)))
                            : range.min + f * (range.max - range.min);
    return Number(value.toPrecision(4));
  }
  function sliderText(slider, value) {
    if (slider.how === 'scale') return '×' + shown(value);
    if (slider.how === 'add') return (value >= 0 ? '+' : '') + shown(value);
    return shown(value);
  }
  function positionOf(range, value) {
    if (range.choices) return range.choices.indexOf(value);
    if (range.log && !(value > 0)) return 0;
    const f = range.log ? (Math.log(value) - Math.log(range.min)) / (Math.log(range.max) - Math.log(range.min))
                        : (value - range.min) / (range.max - range.min);
    return Math.min(POSITIONS, Math.max(0, Math.round(f * POSITIONS)));
  }

  // The position that leaves the inputs as they are: a scale of 1, an add
  // of 0, a set to the value every selected cell holds now (or, when they
  // differ, the middle of the range, shown as "as in the tables").
  async function makeSlider(factor, index) {
    const slider = { factor, how: factor.how, range: Object.assign({}, factor.range), id: 'slider-' + index };
    let value = factor.how === 'scale' ? 1 : 0;
    let mixed = false;
    if (factor.how === 'set') {
      const found = await ask({ type: 'values', target: factor.targets[0].target });
      const values = found.values ? [...found.values].filter(Number.isFinite) : [];
      if (values.length && values.every((v) => v === values[0])) value = values[0];
      else mixed = true;
    }
    const range = slider.range;
    if (mixed) {
      // nothing to fit in: the slider starts in the middle
    } else if (range.choices) {
      if (!range.choices.includes(value)) range.choices = [...range.choices, value].sort((x, y) => x - y);
    } else if (!range.log || value > 0) {
      range.min = Math.min(range.min, value);
      range.max = Math.max(range.max, value);
    }
    slider.positions = range.choices ? range.choices.length - 1 : POSITIONS;
    slider.defaultPosition = mixed ? Math.round(slider.positions / 2) : positionOf(range, value);
    slider.defaultValue = mixed ? sliderValue(Object.assign({}, slider, { defaultPosition: -1 }), slider.defaultPosition) : value;
    slider.mixed = mixed;
    slider.position = slider.defaultPosition;
    return slider;
  }

  function renderSliders() {
    const box = $('sliders');
    box.textContent = '';
    const groups = new Map();
    for (const slider of state.sliders) {
      const group = slider.factor.group;
      if (!groups.has(group)) {
        const fieldset = document.createElement('fieldset');
        const legend = document.createElement('legend');
        legend.textContent = group;
        fieldset.append(legend);
        box.append(fieldset);
        groups.set(group, fieldset);
      }
      const wrap = document.createElement('div');
      wrap.className = 'slider';
      const label = document.createElement('label');
      label.htmlFor = slider.id;
      label.textContent = slider.factor.name + ' (' + slider.how + ') ';
      const output = document.createElement('output');
      output.htmlFor = slider.id;
      output.id = slider.id + '-value';
      label.append(output);
      const input = document.createElement('input');
      input.type = 'range';
      input.id = slider.id;
      input.min = '0';
      input.max = String(slider.positions);
      input.step = '1';
      input.value = String(slider.position);
      const target = document.createElement('span');
      target.className = 'target';
      target.id = slider.id + '-target';
      target.textContent = slider.factor.targets.map((t) => t.target).join('; ');
      input.setAttribute('aria-describedby', target.id);
      const update = () => {
        const value = sliderValue(slider, slider.position);
        const text = sliderText(slider, value) +
          (slider.position === slider.defaultPosition ? (slider.mixed ? ' (as in the tables)' : ' (as in the inputs)') : '');
        output.value = text;
        output.textContent = text;
        input.setAttribute('aria-valuetext', text);
      };
      input.addEventListener('input', (event) => {
        slider.position = Number(input.value);
        update();
        requestRun(event.timeStamp);
      });
      slider.input = input;
      slider.update = update;
      update();
      wrap.append(label, input, target);
      groups.get(slider.factor.group).append(wrap);
    }
  }

  function currentEdits() {
    const edits = [];
    for (const slider of state.sliders) {
      if (slider.position === slider.defaultPosition) continue;
      const value = sliderValue(slider, slider.position);
      for (const t of slider.factor.targets) edits.push([t.target, t.how, value]);
    }
    return edits;
  }

  // ---- running ---------------------------------------------------------
  // A slider move starts a run on a free worker with the latest positions;
  // when every worker is busy, the moves gather into the next run. The
  // latency of a drawn run is the time since the oldest move it is the
  // first to show.
  function requestRun(since) {
    const now = since === undefined ? performance.now() : since;
    if (state.pendingSince === null) state.pendingSince = now;
    state.pending = true;
    const free = workers.find((worker) => !worker.busy);
    if (free) launch(free);
  }

  async function launch(worker) {
    const generation = state.generation;
    const since = state.pendingSince;
    const sequence = ++state.launched;
    state.pendingSince = null;
    state.pending = false;
    state.unshown.push(since);
    worker.busy = true;
    state.running += 1;
    $('status').textContent = 'running…';
    const asked = performance.now();
    const reply = await ask({ type: 'run', edits: currentEdits() }, worker);
    const answered = performance.now();
    worker.busy = false;
    state.running -= 1;
    if (generation === state.generation && sequence > state.shown) {
      state.shown = sequence;
      stats.runs += 1;
      stats.engineMs.push(reply.ms);
      show(reply);
      stats.roundTripMs.push(answered - asked);
      const oldest = Math.min(...state.unshown.splice(0, state.unshown.length - (state.launched - sequence)));
      const latency = performance.now() - oldest;
      stats.latencies.push(latency);
      stats.lastLatency = latency;
      $('status').textContent = 'one run in ' + reply.ms.toFixed(0) + ' ms';
      document.body.dataset.runs = String(stats.runs);
    }
    if (state.pending) launch(worker);
  }

  async function warm(worker) {
    worker.busy = true;
    await ask({ type: 'run', edits: [] }, worker);
    worker.busy = false;
    if (state.pending) launch(worker);
  }

  function showMessage(title, text) {
    $('message').hidden = false;
    $('message-title').textContent = title;
    $('message-text').textContent = text;
  }
  function clearMessage() {
    $('message').hidden = true;
  }

  function show(reply) {
    if (reply.crash) {
      showMessage('The run could not finish:', reply.crash);
      setResult(null);
      return;
    }
    if (reply.error) {
      showMessage('A slider names a target these inputs do not have:', reply.error);
      return;
    }
    const result = reply.result;
    state.lastRun = result;
    $('console-text').textContent = result.out + result.err;
    if (!result.hasOutputs) {
      showMessage('depletion stopped on these inputs (exit status ' + result.status + '):',
                  result.err || result.out);
      setResult(null);
      return;
    }
    if (result.status !== 0) showMessage('depletion stopped the run (exit status ' + result.status + '):', result.err);
    else if (!state.folder.problems.length) clearMessage();
    setResult(result);
  }

  // ---- the series ------------------------------------------------------
  function tableRows(table, years) {
    const rows = [];
    table.names.forEach((name, r) => {
      rows.push({
        name,
        values: Array.from(table.values.subarray(r * years, (r + 1) * years)),
        total: table.totals[r * 3],
        peakYear: table.totals[r * 3 + 1],
        peakRate: table.totals[r * 3 + 2],
      });
    });
    return rows;
  }
  const WORLD_ROWS = ['Production', 'Recycle', 'Demand'];

  function worldSeries(result) {
    if (!result) return null;
    return { firstYear: result.firstYear, rows: tableRows(result.tables.minerals, result.yearCount) };
  }

  // ---- charts ----------------------------------------------------------
  function colourOf(name, k) {
    return MINERAL_COLOURS[name] || OKABE_ITO[(k + 3) % 6];
  }
  function points(firstYear, values) {
    return values.map((y, k) => ({ x: firstYear + k, y: Number.isFinite(y) ? y : null }));
  }
  function unitText() {
    return $('unit').value.trim() || 'input units/yr';
  }
  function axes(title) {
    const result = state.result;
    const years = result ? { min: result.firstYear, max: result.firstYear + result.yearCount - 1 } : {};
    return {
      x: Object.assign({ type: 'linear', title: { display: true, text: 'year' },
                         ticks: { precision: 0, callback: (v) => String(v) } }, years),
      y: { type: 'linear', beginAtZero: true, title: { display: true, text: title + ' (' + unitText() + ')' } },
    };
  }
  function makeChart(canvas, title) {
    return new Chart(canvas, {
      type: 'line',
      data: { datasets: [] },
      options: {
        animation: false,
        parsing: false,
        normalized: true,
        maintainAspectRatio: false,
        spanGaps: false,
        elements: { point: { radius: 0 }, line: { borderWidth: 2, tension: 0 } },
        interaction: { mode: 'nearest', axis: 'x', intersect: false },
        scales: axes(title),
        plugins: {
          legend: { labels: { boxWidth: 30, boxHeight: 8,
                              filter: (item, data) => !data.datasets[item.datasetIndex].band } },
          tooltip: {
            filter: (item) => !item.dataset.band,
            callbacks: { label: (item) => item.dataset.label + ': ' + shown(item.parsed.y) + ' ' + unitText() },
          },
        },
      },
    });
  }
  const worldChart = makeChart($('world-chart'), 'production and demand');
  const regionChart = makeChart($('region-chart'), 'production');

  function bandDatasets(bands, colours) {
    const sets = [];
    if (!bands || !$('show-bands').checked) return sets;
    for (const [variable, stat] of Object.entries(bands.variables)) {
      const colour = variable === 'Production' ? '#000000' : colours[variable];
      if (!colour || !stat.p5 || !stat.p95) continue;
      const line = (values) => values.map((y, k) => ({ x: bands.years[k], y: Number.isFinite(y) ? y : null }));
      const pair = (low, high, alpha, label) => [
        { label: variable + ' ' + label, data: line(high), borderWidth: 0, pointRadius: 0, fill: false, band: true, order: 10 },
        { label: variable + ' ' + label, data: line(low), borderWidth: 0, pointRadius: 0, band: true, order: 10,
          fill: '-1', backgroundColor: colour + alpha },
      ];
      sets.push(...pair(stat.p5, stat.p95, '1f', '5-95%'));
      if (stat.p25 && stat.p75) sets.push(...pair(stat.p25, stat.p75, '33', '25-75%'));
    }
    return sets;
  }

  function drawWorld() {
    const result = state.result;
    const datasets = [];
    const colours = {};
    if (result) {
      const series = worldSeries(result);
      let k = 0;
      for (const row of series.rows) {
        if (WORLD_ROWS.includes(row.name)) continue;
        colours[row.name] = colourOf(row.name, k);
        datasets.push({ label: row.name, data: points(series.firstYear, row.values), borderColor: colours[row.name],
                        backgroundColor: colours[row.name], borderDash: DASHES[0], order: 1 });
        k += 1;
      }
      for (const row of series.rows) {
        if (row.name === 'Production') {
          datasets.push({ label: 'World production', data: points(series.firstYear, row.values), borderColor: '#000000',
                          backgroundColor: '#000000', borderWidth: 2.5, order: 0 });
        } else if (row.name === 'Demand') {
          datasets.push({ label: 'Demand', data: points(series.firstYear, row.values), borderColor: '#CC79A7',
                          backgroundColor: '#CC79A7', borderDash: DASHES[1], order: 0 });
        } else if (row.name === 'Recycle') {
          datasets.push({ label: 'Recycled', data: points(series.firstYear, row.values), borderColor: '#56B4E9',
                          backgroundColor: '#56B4E9', borderDash: DASHES[3], order: 1 });
        }
      }
      const history = state.folder.history;
      if (history && $('show-history').checked && unitText() === 'EJ/yr') {
        for (const [name, data] of Object.entries(history)) {
          const colour = colours[name] || '#000000';
          datasets.push({ label: name + ' (recorded)', data, borderColor: colour, backgroundColor: colour,
                          borderDash: DASHES[2], borderWidth: 2, order: 0 });
        }
      }
      datasets.push(...bandDatasets(state.folder.bands, Object.assign({ Production: '#000000' }, colours)));
      $('world-summary').textContent = summaryText(series);
    } else {
      $('world-summary').textContent = 'No run to show.';
    }
    worldChart.data.datasets = datasets;
    worldChart.options.scales = axes('production and demand');
    worldChart.update('none');
    stats.draws += 1;
  }

  function summaryText(series) {
    const parts = [];
    for (const row of series.rows) {
      if (row.name === 'Recycle') continue;
      const name = row.name === 'Production' ? 'World production' : row.name;
      parts.push(name + ' peaks in ' + row.peakYear + ' at ' + shown(row.peakRate) + ' ' + unitText());
    }
    return parts.join('; ') + '.';
  }

  // ---- regions -----------------------------------------------------------
  function regionTable(result, kind) {
    const table = result.tables[kind];
    const rows = tableRows(table, result.yearCount);
    const regions = new Map();
    const minerals = new Set();
    for (const row of rows) {
      const cut = row.name.lastIndexOf('|');
      const region = row.name.slice(0, cut);
      const mineral = row.name.slice(cut + 1);
      minerals.add(mineral);
      if (!regions.has(region)) regions.set(region, {});
      regions.get(region)[mineral] = row;
    }
    return { regions, minerals: [...minerals].sort() };
  }

  function drawRegions(keepChoice) {
    const result = state.result;
    const thead = $('peaks').tHead;
    const tbody = $('peaks').tBodies[0];
    thead.textContent = '';
    tbody.textContent = '';
    const select = $('region');
    const chosen = select.value;
    if (!result) {
      select.textContent = '';
      regionChart.data.datasets = [];
      regionChart.update('none');
      return;
    }
    const kind = $('region-kind').value;
    const { regions, minerals } = regionTable(result, kind);
    const head = thead.insertRow();
    const first = document.createElement('th');
    first.scope = 'col';
    first.textContent = kind === 'countryMinerals' ? 'country' : 'continent';
    head.append(first);
    for (const mineral of minerals) {
      for (const text of [mineral + ' peak year', mineral + ' peak rate (' + unitText() + ')']) {
        const th = document.createElement('th');
        th.scope = 'col';
        th.textContent = text;
        head.append(th);
      }
    }
    for (const [region, byMineral] of regions) {
      const tr = tbody.insertRow();
      const th = document.createElement('th');
      th.scope = 'row';
      th.textContent = region;
      tr.append(th);
      for (const mineral of minerals) {
        const row = byMineral[mineral];
        tr.insertCell().textContent = row && row.peakRate > 0 ? String(row.peakYear) : '–';
        tr.insertCell().textContent = row && row.peakRate > 0 ? shown(row.peakRate) : '–';
      }
    }
    if (!keepChoice || !regions.has(chosen)) {
      select.textContent = '';
      for (const region of regions.keys()) select.add(new Option(region, region));
      if (regions.has(chosen)) select.value = chosen;
    }
    const byMineral = regions.get(select.value) || {};
    const drawn = minerals.filter((m) => byMineral[m]);
    const datasets = drawn.map((mineral, k) => ({
      label: select.value + ' ' + mineral,
      data: points(result.firstYear, byMineral[mineral].values),
      borderColor: colourOf(mineral, k), backgroundColor: colourOf(mineral, k),
    }));
    // A country's records, where the folder is the world example's.
    const records = state.folder.countryHistory && kind === 'countryMinerals' && $('show-history').checked &&
      unitText() === 'EJ/yr' ? state.folder.countryHistory[select.value] : null;
    if (records) {
      drawn.forEach((mineral, k) => {
        if (!records[mineral]) return;
        datasets.push({ label: select.value + ' ' + mineral + ' (recorded)', data: records[mineral],
                        borderColor: colourOf(mineral, k), backgroundColor: colourOf(mineral, k),
                        borderDash: DASHES[2] });
      });
    }
    regionChart.data.datasets = datasets;
    regionChart.options.scales = axes('production');
    regionChart.update('none');
  }

  // The world chart follows every run; the tables and chart by region wait
  // while a newer run is already asked for (a slider being dragged).
  function setResult(result) {
    const started = performance.now();
    state.result = result;
    drawWorld();
    if (!state.pending && state.launched === state.shown) drawRegions(true);
    stats.drawMs.push(performance.now() - started);
  }

  // ---- loading a folder ------------------------------------------------
  // folder: {name, texts: {interaction, field, mine} (Uint8Array or absent),
  // uncertainty, levers (texts), bands (percentiles.csv text), history}
  async function load(folder) {
    state.generation += 1;
    state.unshown = [];
    state.shown = state.launched;
    state.sliders = [];
    renderSliders();
    clearMessage();
    const problems = [];
    const factors = [];
    for (const [text, file, group] of [[folder.levers, 'levers', 'Levers of the world example'],
                                        [folder.uncertainty, 'Uncertainty.csv', 'Factors of Uncertainty.csv']]) {
      if (!text) continue;
      const parsed = parseFactors(text, file, group);
      problems.push(...parsed.problems);
      factors.push(...parsed.factors);
    }
    state.folder = {
      name: folder.name,
      texts: folder.texts,
      problems,
      history: folder.history ? parseHistory(folder.history) : null,
      countryHistory: folder.countryHistory ? parseCountryHistory(folder.countryHistory, DATA.historyNames) : null,
      bands: folder.bands ? parseBands(folder.bands) : null,
    };
    $('folder-name').textContent = folder.name + (folder.description ? ' (' + folder.description + ')' : '');
    $('unit').value = folder.unit || 'EJ/yr';
    await askAll({ type: 'load', folder: folder.name, texts: folder.texts });
    const sliders = [];
    for (const factor of factors) {
      let bad = null;
      for (const t of factor.targets) {
        const found = await ask({ type: 'values', target: t.target });
        if (found.error) bad = t.line + ', cell target: ' + found.error;
      }
      if (bad) problems.push(factor.file + ': line ' + bad);
      else sliders.push(await makeSlider(factor, sliders.length));
    }
    state.sliders = sliders;
    renderSliders();
    // The other workers run the folder once, unseen, so that their engine is
    // compiled to its fast tier before a drag needs them.
    for (const worker of workers.slice(1)) warm(worker);
    if (problems.length) showMessage('Some factors cannot be shown:', problems.join('\n'));
    requestRun();
  }

  function bytesOf(text) {
    return text === undefined || text === null ? undefined : utf8.encode(text);
  }

  function loadExample(which) {
    const world = DATA.world;
    load({
      name: 'world',
      description: which === 'ensemble' ? 'examples/ensemble' : 'examples/world',
      texts: { interaction: bytesOf(world.interaction), field: bytesOf(world.field), mine: bytesOf(world.mine) },
      levers: which === 'ensemble' ? null : DATA.levers,
      uncertainty: which === 'ensemble' ? DATA.uncertainty : null,
      bands: DATA.percentiles,
      history: DATA.history,
      countryHistory: DATA.countryHistory,
      unit: 'EJ/yr',
    });
  }

  // files: [{path, file}] from a picker or a drop.
  async function loadFiles(files) {
    const byName = (name) => {
      const matches = files.filter((f) => f.path.split('/').pop() === name);
      return matches.find((f) => /(^|\/)Inputs\//.test(f.path)) || matches[0];
    };
    const wanted = { interaction: byName('Interaction.csv'), field: byName('Field.csv'), mine: byName('Mine.csv') };
    if (!wanted.interaction && !wanted.field && !wanted.mine) {
      showMessage('No run folder among the files:',
                  'a run folder holds Inputs/Interaction.csv, Inputs/Field.csv and Inputs/Mine.csv.');
      return;
    }
    const first = files[0].path.split('/');
    const name = first.length > 1 ? first[0] : 'run';
    const texts = {};
    for (const [key, entry] of Object.entries(wanted)) {
      if (entry) texts[key] = new Uint8Array(await entry.file.arrayBuffer());
    }
    const readText = async (entry) => (entry ? entry.file.text() : null);
    const world = DATA.world;
    const sameAsWorld = wanted.interaction && wanted.field && wanted.mine &&
      new TextDecoder().decode(texts.field) === world.field && new TextDecoder().decode(texts.mine) === world.mine;
    load({
      name,
      description: 'your folder',
      texts,
      uncertainty: await readText(byName('Uncertainty.csv')),
      bands: await readText(byName('percentiles.csv')),
      history: DATA.history,
      countryHistory: DATA.countryHistory,
      unit: sameAsWorld ? 'EJ/yr' : 'input units/yr',
    });
  }

  function pickerFiles(input) {
    return [...input.files].map((file) => ({ path: file.webkitRelativePath || file.name, file }));
  }

  async function droppedFiles(items) {
    const out = [];
    const walk = async (entry, prefix) => {
      if (entry.isFile) {
        const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
        out.push({ path: prefix + entry.name, file });
      } else if (entry.isDirectory) {
        const reader = entry.createReader();
        let batch;
        do {
          batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
          for (const child of batch) await walk(child, prefix + entry.name + '/');
        } while (batch.length);
      }
    };
    const entries = [...items].map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry()).filter(Boolean);
    for (const entry of entries) await walk(entry, '');
    return out;
  }

  // ---- downloads -------------------------------------------------------
  // A zip archive of stored (uncompressed) files, laid out as PKWARE's
  // APPNOTE.TXT describes the format, with its CRC-32.
  const CRC_TABLE = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
    return table;
  })();
  function crc32(bytes) {
    let c = 0xFFFFFFFF;
    for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xFF] ^ (c >>> 8);
    return (c ^ 0xFFFFFFFF) >>> 0;
  }
  function zip(entries) {
    const parts = [];
    const central = [];
    let offset = 0;
    for (const { name, bytes } of entries) {
      const nameBytes = utf8.encode(name);
      const crc = crc32(bytes);
      const local = new DataView(new ArrayBuffer(30));
      local.setUint32(0, 0x04034b50, true);
      local.setUint16(4, 20, true);
      local.setUint16(6, 0x0800, true);  // names in UTF-8
      local.setUint32(14, crc, true);
      local.setUint32(18, bytes.length, true);
      local.setUint32(22, bytes.length, true);
      local.setUint16(26, nameBytes.length, true);
      const record = new DataView(new ArrayBuffer(46));
      record.setUint32(0, 0x02014b50, true);
      record.setUint16(4, 20, true);
      record.setUint16(6, 20, true);
      record.setUint16(8, 0x0800, true);
      record.setUint32(16, crc, true);
      record.setUint32(20, bytes.length, true);
      record.setUint32(24, bytes.length, true);
      record.setUint16(28, nameBytes.length, true);
      record.setUint32(42, offset, true);
      parts.push(local, nameBytes, bytes);
      central.push(record, nameBytes);
      offset += 30 + nameBytes.length + bytes.length;
    }
    const size = central.reduce((sum, part) => sum + part.byteLength, 0);
    const end = new DataView(new ArrayBuffer(22));
    end.setUint32(0, 0x06054b50, true);
    end.setUint16(8, entries.length, true);
    end.setUint16(10, entries.length, true);
    end.setUint32(12, size, true);
    end.setUint32(16, offset, true);
    return new Blob([...parts, ...central, end], { type: 'application/zip' });
  }

  function save(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  async function inputFiles() {
    const reply = await ask({ type: 'edited', edits: currentEdits() });
    if (reply.error) return { error: reply.error };
    const files = [];
    for (const [key, name] of [['interaction', 'Interaction.csv'], ['field', 'Field.csv'], ['mine', 'Mine.csv']]) {
      if (reply[key]) files.push({ name: state.folder.name + '/Inputs/' + name, bytes: reply[key] });
    }
    return { files };
  }

  function seriesCsv() {
    const series = worldSeries(state.result);
    if (!series) return null;
    const lines = ['year,' + series.rows.map((row) => row.name).join(',')];
    const count = series.rows[0].values.length;
    for (let k = 0; k < count; ++k) {
      lines.push([series.firstYear + k, ...series.rows.map((row) => floatText(row.values[k]))].join(','));
    }
    return lines.join('\n') + '\n';
  }

  // ---- wiring ------------------------------------------------------------
  $('example').addEventListener('change', () => loadExample($('example').value));
  $('pick-files').addEventListener('change', (event) => loadFiles(pickerFiles(event.target)));
  $('pick-folder').addEventListener('change', (event) => loadFiles(pickerFiles(event.target)));
  const drop = $('drop');
  drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', async (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    loadFiles(await droppedFiles(event.dataTransfer.items));
  });
  $('reset').addEventListener('click', () => {
    for (const slider of state.sliders) {
      slider.position = slider.defaultPosition;
      slider.input.value = String(slider.position);
      slider.update();
    }
    requestRun();
  });
  for (const id of ['show-history', 'show-bands']) {
    $(id).addEventListener('change', () => { drawWorld(); drawRegions(true); });
  }
  $('unit').addEventListener('change', () => { drawWorld(); drawRegions(true); });
  $('region-kind').addEventListener('change', () => drawRegions(false));
  $('region').addEventListener('change', () => drawRegions(true));
  $('download-inputs').addEventListener('click', async () => {
    const made = await inputFiles();
    if (made.error) showMessage('The inputs cannot be written:', made.error);
    else save(zip(made.files), state.folder.name + '.zip');
  });
  $('download-series').addEventListener('click', () => {
    const text = seriesCsv();
    if (text) save(new Blob([text], { type: 'text/csv' }), state.folder.name + '-world-by-mineral.csv');
  });

  // What the tests and the benchmark read and drive.
  window.explorer = {
    stats,
    state,
    workers: WORKERS,
    worldSeries: () => worldSeries(state.result),
    result: () => state.result,
    lastRun: () => state.lastRun,
    charts: { world: worldChart, region: regionChart },
    inputFiles,
    seriesCsv,
    loadFiles,
    idle: () => state.running === 0 && !state.pending && state.pendingSince === null,
  };

  loadExample('world');
})();
