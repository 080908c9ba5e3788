// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The booted guest's step s, on the host: the panel that the guest's
// stand-alone tool serves, reached through qemu's loopback port forward,
// in the host's chromium. It logs in with the token, waits to control, holds
// the pad half left with a real pointer until the host's camera on the
// guest's UART hears the drive, and lets go, waiting for the stop, which
// the release's acknowledgement must name as its own call; every wait is
// bounded, the guest being emulated. boot_test.sh compares the frames.
//   node guest_panel.mjs URL CAMERA_LOG
import {
  chromium, STOP, fail, sleep, until, readCameraLog, bytes, wall, launchOptions, controls, pressPad, markReleases,
  releasesSeen,
} from '../browser/panel_support.mjs';

const [url, logPath] = process.argv.slice(2);
let status = 0;
const browser = await chromium.launch(launchOptions());
try {
  const context = await browser.newContext({ viewport: { width: 1000, height: 900 } });
  const page = await context.newPage();
  // What the server says to the page: the release's acknowledgement names
  // the calls the release itself made.
  const said = [];
  page.on('websocket', (ws) => ws.on('framereceived', (f) => { try { said.push(JSON.parse(f.payload)); } catch {} }));
  await page.goto(url);
  await controls(page, 30000);
  await markReleases(page);
  await pressPad(page, -0.6, 0, logPath, 10000);
  await sleep(500); // renewed a few times on the way
  await page.mouse.up();
  const log = await until('the stop', () => {
    const l = readCameraLog(logPath);
    return bytes(l).slice(-5).join() === STOP.join() ? l : null;
  }, 10000);
  const ack = await until('the release acknowledged', () => said.find((m) => m.type === 'ack' && m.op === 'release'), 10000);
  const stopped = ack.ok && ack.calls.some((c) => c.entry_point === 'ptz_set_move' && c.argument === 0);
  if (!stopped) fail(`the release made no stop of its own (the lease's lapse did?): ${JSON.stringify(ack)}`);
  const took = wall(log[log.length - 5]) - (await releasesSeen(page))[0];
  console.log(`guest panel: held and released; the release made the stop, heard ${took.toFixed(0)} ms after it`);
} catch (e) {
  status = 1;
  console.log(`guest panel: ${e.message}`);
} finally {
  await browser.close();
}
process.exit(status);
