// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The control panel's release to the stop on the camera's line, on
// loopback: the pad held in Debian's chromium and let go with a real
// pointer up, RELEASES times; each from the moment the page saw the
// release (the event's own time stamp, before any of the page's code ran)
// to the stop's first frame in the camera's log, stamped with when its
// bytes came off the line, to the millisecond. The median and the maximum,
// for a person to read: nothing here passes or fails on a time.
//   node panel_release_bench.mjs TOOL MODULE [RELEASES]
import { mkdtempSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import {
  chromium, STOP, sleep, until, readCameraLog, wall, launchOptions, openPanel, controls, pressPad, markReleases,
  releasesSeen, toolProcesses, startPanel,
} from '../tests/browser/panel_support.mjs';

const [tool, module, count] = process.argv.slice(2);
const releases = Number(count || 50);
const scratch = mkdtempSync(join(tmpdir(), 'panel-bench-'));
const logPath = join(scratch, 'camera.jsonl');
const processes = toolProcesses(tool, module);
const stopsHeard = () => readCameraLog(logPath).filter((f) => f.bytes === STOP[0]);

async function measure(page) {
  const took = [];
  for (let i = 0; i < releases; ++i) {
    await pressPad(page, i % 2 ? 0.6 : -0.6, 0, logPath);
    await sleep(150); // a short hold, renewed once
    const before = stopsHeard().length;
    await page.mouse.up();
    const stop = await until('the stop', () => stopsHeard()[before]);
    const seen = (await releasesSeen(page))[i];
    took.push(wall(stop) - seen);
  }
  return took;
}

let status = 0;
try {
  const { url } = await startPanel(processes, scratch, ['--address', '1']);
  const browser = await chromium.launch(launchOptions());
  try {
    const { page } = await openPanel(browser, url);
    await controls(page);
    await markReleases(page);
    const took = (await measure(page)).sort((a, b) => a - b);
    const median = (took[(took.length - 1) >> 1] + took[took.length >> 1]) / 2;
    const ms = (v) => `${v.toFixed(1)} ms`;
    console.log(`panel release to the stop's first frame, ${took.length} releases on loopback: ` +
      `median ${ms(median)}, maximum ${ms(took[took.length - 1])}, minimum ${ms(took[0])} (the camera stamps to 1 ms)`);
  } finally {
    await browser.close();
  }
} catch (e) {
  status = 1;
  console.log(`panel benchmark failed: ${e.message}`);
  for (const c of processes.children) console.log(`--- ${c.label} stderr:\n${c.err}`);
} finally {
  await processes.endAll();
  rmSync(scratch, { recursive: true, force: true });
}
process.exit(status);
