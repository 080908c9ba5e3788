// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The serve control panel in a real browser: Debian's chromium, headless,
// driven by playwright-core with real pointer events, against a virtual
// camera on a pseudo-terminal. One scenario a run:
//   node panel_test.mjs SCENARIO TOOL MODULE SCRATCH [SCREENSHOT]
// Each waits a bounded time and fails with why; the camera's log is read
// for the frames.
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import {
  chromium, STOP, fail, sleep, until, readCameraLog, bytes, wall, launchOptions, openPanel, controls, padPoint,
  pressPad as pressPadOf, toolProcesses, startPanel,
} from './panel_support.mjs';

const [scenario, tool, module, scratchBase, shotPath] = process.argv.slice(2);
const scratch = mkdtempSync(join(scratchBase || tmpdir(), 'panel-'));
const processes = toolProcesses(tool, module);

const cameraLog = () => readCameraLog(join(scratch, 'camera.jsonl'));

async function setUp() {
  writeFileSync(join(scratch, 'site.toml'),
    '[camera.mast]\naddress = 1\n[camera.mast.preset]\ngate = 7\nhome = 1\n\n[camera.dome]\naddress = 2\n');
  return startPanel(processes, scratch, ['--address', 'mast', '--site', join(scratch, 'site.toml')]);
}

const pressPad = (page, pan, tilt) => pressPadOf(page, pan, tilt, join(scratch, 'camera.jsonl'));

async function stopWithin(ms, since) {
  const log = await until('the stop', () => {
    const l = cameraLog();
    return bytes(l).slice(-5).join() === STOP.join() ? l : null;
  }, ms + 2000);
  const stop = log[log.length - 5];
  const took = wall(stop) - since;
  if (took > ms) fail(`the stop came ${took} ms after, not within ${ms}`);
  return { log, took };
}

const scenarios = {
  async hold({ browser, url }) {
    const { page } = await openPanel(browser, url);
    await controls(page);
    await pressPad(page, -0.6, 0);
    const drive = cameraLog().find((f) => f.command === 'CMD_DRIVE');
    await sleep(1000);
    await page.mouse.up();
    const { took } = await stopWithin(1300, wall(drive));
    if (took < 900) fail(`the stop came ${took} ms after the drive, before the second was up`);
  },
  async close({ browser, url }) {
    const { page } = await openPanel(browser, url);
    await controls(page);
    await pressPad(page, 0.6, 0.3);
    const closed = Date.now();
    await page.close();
    await stopWithin(300, closed);
  },
  async offline({ browser, url }) {
    const { page, context } = await openPanel(browser, url);
    await controls(page);
    await pressPad(page, 0, 0.6);
    const cut = Date.now();
    await context.setOffline(true);
    await stopWithin(450, cut);
  },
  async takeover({ browser, url }) {
    const first = await openPanel(browser, url);
    await controls(first.page);
    const second = await openPanel(browser, url);
    await until('the second to watch', async () => (await second.page.textContent('#status')).startsWith('Watching'));
    await pressPad(first.page, -0.6, 0);
    const p = await padPoint(second.page, 0.6, 0);
    await second.page.mouse.move(p.x, p.y);
    await second.page.mouse.down();
    await sleep(200);
    await second.page.mouse.up();
    if (cameraLog().filter((f) => f.command === 'CMD_DRIVE').length !== 1) fail('a watching page drove the camera');
    const asked = Date.now();
    await second.page.click('#take');
    await stopWithin(300, asked);
    await controls(second.page);
    await until('the first told', async () => (await first.page.textContent('#notice')).includes('taken'));
    // And told only that: the hold it had is the taker's to have stopped,
    // not a release of its own to be refused as a failure.
    await sleep(300);
    const notice = first.page.locator('#notice');
    if (!(await notice.textContent()).includes('taken') || (await notice.getAttribute('class')) === 'failure')
      fail(`the first page shows "${await notice.textContent()}" after the take-over`);
  },
  async preset({ browser, url }) {
    const { page } = await openPanel(browser, url);
    await controls(page);
    await page.selectOption('#preset', 'gate');
    await page.click('#go');
    await until('the recall of preset 7', () => bytes(cameraLog()).includes('01 00 11 00 07 17'));
  },
  async failure({ browser, url, camera }) {
    const { page } = await openPanel(browser, url);
    await controls(page);
    camera.kill('SIGKILL');
    await sleep(300);
    await page.click('#go');
    await until('the failure on the page', async () => {
      const n = page.locator('#notice.failure');
      return (await n.count()) > 0 && (await n.isVisible()) && (await n.textContent()).includes('failed');
    });
    await until('the server gone', async () => page.locator('#gone').isVisible());
  },
  async screenshot({ browser, url }) {
    const { page } = await openPanel(browser, url, { width: 390, height: 844 });
    await controls(page);
    await page.selectOption('#preset', 'gate');
    await page.click('#go');
    await until('the frames shown', async () => (await page.locator('#frames li').count()) > 0);
    await page.screenshot({ path: shotPath, fullPage: false });
  },
};

async function main() {
  if (!scenarios[scenario] && scenario !== 'kill') fail(`no scenario ${scenario}`);
  const set = await setUp();
  if (scenario === 'kill') {
    // The browser killed mid-hold: its sockets close with it.
    const server = await chromium.launchServer(launchOptions());
    const browser = await chromium.connect(server.wsEndpoint());
    const { page } = await openPanel(browser, set.url);
    await controls(page);
    await pressPad(page, -0.6, -0.6);
    const killed = Date.now();
    server.process().kill('SIGKILL');
    await stopWithin(300, killed);
    return;
  }
  const browser = await chromium.launch(launchOptions());
  try {
    await scenarios[scenario]({ browser, ...set });
  } finally {
    await browser.close();
  }
}

let status = 0;
try {
  await main();
  console.log(`1 passed, 0 failed: ${scenario}`);
} catch (e) {
  status = 1;
  console.log(`0 passed, 1 failed: ${scenario}: ${e.message}`);
  for (const c of processes.children) console.log(`--- ${c.label} stderr:\n${c.err}`);
} finally {
  await processes.endAll();
  rmSync(scratch, { recursive: true, force: true });
}
process.exit(status);
