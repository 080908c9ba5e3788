// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The control panel: every hold is a lease the page renews while the finger
// or button is down, and gives up at once on a release, a pointer cancel, a
// hidden page or a lost focus. The server stops the camera when renewals
// stop coming, so a page that is closed, killed or cut off leaves nothing
// moving either way.
'use strict';

const $ = (id) => document.getElementById(id);
let socket = null;
let youControl = false;
let renewMs = 100;
let nextId = 1;
let held = null;          // the message that renews the hold, or null
let renewTimer = null;
let lastMoveSent = 0;
const pending = new Map(); // id -> what the press was, for its acknowledgement
let cameras = [];

function send(message, press) {
  if (!socket || socket.readyState !== WebSocket.OPEN) return;
  if (press) {
    message.id = nextId++;
    pending.set(message.id, press);
  }
  socket.send(JSON.stringify(message));
}

function notice(text, failure) {
  const n = $('notice');
  n.textContent = text;
  n.className = failure ? 'failure' : '';
  n.hidden = !text;
}

function startHold(message, press) {
  held = message;
  send(Object.assign({}, message), press);
  clearInterval(renewTimer);
  renewTimer = setInterval(() => { if (held) send(Object.assign({}, held)); }, renewMs);
}

function release() {
  clearInterval(renewTimer);
  renewTimer = null;
  if (!held) return;
  held = null;
  $('pad').classList.remove('held');
  setKnob(0, 0);
  document.querySelectorAll('#lens button.held').forEach((b) => b.classList.remove('held'));
  // A page that no longer controls holds nothing on the server: whoever took
  // control has stopped the cameras, and a release would only be refused.
  if (youControl) send({ op: 'release' }, 'release');
}

// The pad: the distance from its middle is the speed, the angle the direction.
function padPosition(event) {
  const r = $('pad').getBoundingClientRect();
  let x = ((event.clientX - r.left) / r.width) * 2 - 1;
  let y = -(((event.clientY - r.top) / r.height) * 2 - 1);
  const length = Math.hypot(x, y);
  if (length > 1) { x /= length; y /= length; }
  return { pan: Math.round(x * 100) / 100, tilt: Math.round(y * 100) / 100 };
}

function setKnob(pan, tilt) {
  const knob = $('knob');
  knob.style.transform = `translate(${pan * 180}%, ${-tilt * 180}%)`;
}

function wirePad() {
  const pad = $('pad');
  pad.addEventListener('pointerdown', (e) => {
    if (!youControl) return;
    pad.setPointerCapture(e.pointerId);
    pad.classList.add('held');
    const p = padPosition(e);
    setKnob(p.pan, p.tilt);
    lastMoveSent = performance.now();
    startHold({ op: 'hold', pan: p.pan, tilt: p.tilt }, 'drive');
  });
  pad.addEventListener('pointermove', (e) => {
    if (!held || held.op !== 'hold') return;
    const p = padPosition(e);
    setKnob(p.pan, p.tilt);
    held = { op: 'hold', pan: p.pan, tilt: p.tilt };
    const now = performance.now();
    if (now - lastMoveSent >= 50) {
      lastMoveSent = now;
      send(Object.assign({}, held));
    }
  });
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) pad.addEventListener(type, release);
}

function wireLens() {
  document.querySelectorAll('#lens button').forEach((button) => {
    button.addEventListener('pointerdown', (e) => {
      if (!youControl) return;
      button.setPointerCapture(e.pointerId);
      button.classList.add('held');
      startHold({ op: 'lens', drive: button.dataset.drive }, button.textContent);
    });
    for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) button.addEventListener(type, release);
    button.addEventListener('contextmenu', (e) => e.preventDefault());
  });
}

function presetValue() {
  const v = $('preset').value;
  return /^\d+$/.test(v) ? Number(v) : v;
}

function fillPresets() {
  const camera = cameras.find((c) => String(c.address) === $('camera').value);
  const select = $('preset');
  select.replaceChildren();
  const named = camera ? camera.presets : [];
  for (const p of named) select.add(new Option(`${p.name} (${p.number})`, p.name));
  for (let n = 1; n <= 32; n++) if (!named.some((p) => p.number === n)) select.add(new Option(`preset ${n}`, String(n)));
}

function wireButtons() {
  $('stop').addEventListener('pointerdown', () => { held = null; release(); send({ op: 'stop' }, 'stop'); });
  $('take').addEventListener('click', () => send({ op: 'take' }, 'take control'));
  $('go').addEventListener('click', () => send({ op: 'preset-go', preset: presetValue() }, 'preset ' + $('preset').selectedOptions[0].text));
  $('save').addEventListener('click', () => {
    const text = $('preset').selectedOptions[0].text;
    $('confirm-text').textContent = `Save the camera's position as ${text}? What it held before is lost.`;
    $('confirm').returnValue = '';
    $('confirm').showModal();
  });
  $('confirm').addEventListener('close', () => {
    if ($('confirm').returnValue === 'yes') send({ op: 'preset-save', preset: presetValue() }, 'save ' + $('preset').selectedOptions[0].text);
  });
  $('camera').addEventListener('change', () => {
    fillPresets();
    send({ op: 'camera', camera: Number($('camera').value) }, 'camera ' + $('camera').selectedOptions[0].text);
  });
  // Whatever takes the finger or the page away ends the hold.
  window.addEventListener('blur', release);
  window.addEventListener('pagehide', release);
  document.addEventListener('visibilitychange', () => { if (document.hidden) release(); });
  window.addEventListener('offline', () => notice('Offline: the camera stops when the server stops hearing from this page.', true));
}

function showCalls(message) {
  const list = $('frames');
  for (const call of message.calls) {
    const r = call.record;
    const li = document.createElement('li');
    const why = message.why ? ` [${message.why}]` : '';
    li.textContent = `${r.request || r.reason || ''}${why}: ${r.entry_point}(${r.argument}) = ${r.result}` +
      call.frames.map((f) => `\n  ${f.hex}  ${f.text}`).join('');
    if (r.module_stderr) { li.classList.add('bad'); li.textContent += `\n  module: ${r.module_stderr}`; }
    li.style.whiteSpace = 'pre-wrap';
    list.prepend(li);
  }
  while (list.children.length > 60) list.lastChild.remove();
}

function showState(s) {
  youControl = s.you_control;
  document.body.classList.toggle('watching', !youControl);
  $('status').textContent = youControl ? 'You control' : s.controller ? `Watching: ${s.controller} controls` : 'Watching: nobody controls';
  $('status').className = youControl ? 'control' : 'watch';
  $('take').hidden = youControl;
  for (const el of document.querySelectorAll('#lens button, #go, #save, #camera')) el.disabled = !youControl;
  if (String(s.camera) !== $('camera').value && [...$('camera').options].some((o) => o.value === String(s.camera))) {
    $('camera').value = String(s.camera);
    fillPresets();
  }
  const label = (a) => { const c = cameras.find((x) => x.address === a); return c ? `${c.name} (${a})` : `camera ${a}`; };
  $('moving').textContent = s.moving.length ? 'May still be moving: ' + s.moving.map(label).join(', ') : 'All cameras still';
  if (!youControl) release();
}

function showHello(h) {
  renewMs = h.renew_ms;
  cameras = h.cameras;
  const select = $('camera');
  select.replaceChildren();
  for (const c of cameras) select.add(new Option(`${c.name} (${c.address})`, String(c.address)));
  fillPresets();
}

function showAck(a) {
  // A renewal that crossed a take-over on its way is refused: the page
  // already knows that it watches, and the taker stopped the camera.
  if (!a.ok && a.id === undefined && !youControl) return;
  const press = a.id !== undefined ? pending.get(a.id) : undefined;
  if (a.id !== undefined) pending.delete(a.id);
  if (!a.ok) notice(`${press || a.op} failed: ${a.error}`, true);
  else if (press && press !== 'release') notice('');
}

const handlers = {
  hello: showHello,
  state: showState,
  calls: showCalls,
  ack: showAck,
  error: (m) => notice(m.error, true),
  'control-lost': (m) => { youControl = false; release(); notice(`Control was taken by ${m.to}.`, false); },
  bye: (m) => { $('gone-text').textContent = 'The server is gone: ' + m.why; },
};

function connect() {
  socket = new WebSocket(`ws://${location.host}/ws`);
  socket.addEventListener('message', (e) => {
    const m = JSON.parse(e.data);
    const handler = handlers[m.type];
    if (handler) handler(m);
  });
  socket.addEventListener('open', () => { $('status').textContent = 'connected'; });
  socket.addEventListener('close', () => {
    clearInterval(renewTimer);
    held = null;
    youControl = false;
    $('gone').hidden = false;
    for (const el of document.querySelectorAll('button, select')) el.disabled = true;
  });
}

wirePad();
wireLens();
wireButtons();
connect();
