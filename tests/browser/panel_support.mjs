// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// What the browser tests, the panel's benchmark and the booted guest's panel
// step share: Debian's chromium through playwright-core, bounded waits, the
// camera's log and real pointer events on the panel's pad.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

export { chromium };

// The stop's five frames for camera 1.
export const STOP = ['01 00 13 00 00 12', '01 00 14 00 00 15', '01 00 24 04 00 21', '01 00 25 04 00 20', '01 00 23 05 00 27'];

export function fail(why) { throw new Error(why); }
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function until(what, check, ms = 5000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) fail(`waited ${ms} ms for ${what}`);
    await sleep(20);
  }
}

// Every whole line of a camera's --log so far.
export function readCameraLog(path) {
  if (!existsSync(path)) return [];
  return readFileSync(path, 'utf8').split('\n').filter((l) => l.endsWith('}')).map((l) => JSON.parse(l));
}
export const bytes = (log) => log.map((f) => f.bytes);
export const wall = (f) => Date.parse(f.time);

// The browser's own path, found on PATH; as root the sandbox cannot start.
function browserPath() {
  return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim() || fail('no chromium on PATH');
}
export function launchOptions() {
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  // playwright gives every launch a new, empty user data directory of its own.
  return { executablePath: browserPath(), args, headless: true };
}

export async function openPanel(browser, url, viewport) {
  const context = await browser.newContext({ viewport: viewport || { width: 1000, height: 900 } });
  const page = await context.newPage();
  await page.goto(url);
  return { context, page };
}

export async function controls(page, ms = 5000) {
  await until('the page to control', async () => (await page.textContent('#status')) === 'You control', ms);
}

export async function padPoint(page, pan, tilt) {
  const box = await page.locator('#pad').boundingBox();
  return { x: box.x + box.width * (0.5 + pan / 2), y: box.y + box.height * (0.5 - tilt / 2) };
}

// Holds the pad at (pan, tilt) with the mouse, a real pointer down, until
// the camera whose log is at logPath has heard more drives than before.
export async function pressPad(page, pan, tilt, logPath, ms = 5000) {
  const drives = () => readCameraLog(logPath).filter((f) => f.command === 'CMD_DRIVE').length;
  const before = drives();
  const p = await padPoint(page, pan, tilt);
  await page.mouse.move(p.x, p.y);
  await page.mouse.down();
  await until('the drive', () => drives() > before, ms);
}

// When the page itself saw each pointer release, on the wall clock the
// camera's log keeps: the moment a release is in the page, before any of
// its own code has run.
export async function markReleases(page) {
  await page.evaluate(() => {
    window.releasesSeen = [];
    window.addEventListener('pointerup', (e) => { window.releasesSeen.push(performance.timeOrigin + e.timeStamp); },
      { capture: true });
  });
}
export const releasesSeen = (page) => page.evaluate(() => window.releasesSeen);

// The tool's processes for one run, each one's output kept; all ended at
// the end, as Ctrl-C ends them, and killed after a bounded wait.
export function toolProcesses(tool, module) {
  const children = [];
  return {
    children,
    start(args, name) {
      const child = spawn(tool, ['--module', module, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
      child.out = ''; child.err = '';
      child.stdout.on('data', (d) => { child.out += d; });
      child.stderr.on('data', (d) => { child.err += d; });
      child.label = name;
      children.push(child);
      return child;
    },
    async endAll() {
      for (const c of children) if (c.exitCode === null) c.kill('SIGINT');
      await until('the tool to end', () => children.every((c) => c.exitCode !== null || c.signalCode !== null), 2000)
        .catch(() => {});
      for (const c of children) if (c.exitCode === null && c.signalCode === null) c.kill('SIGKILL');
    },
  };
}

// A virtual camera on a pseudo-terminal in scratch and serve on it, on a
// free loopback port: its URL as printed.
export async function startPanel(processes, scratch, serveArgs) {
  const link = join(scratch, 'camera');
  const camera = processes.start(['camera', '--link', link, '--log', join(scratch, 'camera.jsonl')], 'camera');
  await until('the camera', () => existsSync(link));
  const serve = processes.start(['serve', '--port', link, ...serveArgs, '--listen', '127.0.0.1:0'], 'serve');
  const url = await until('the URL', () => (serve.err.match(/control panel: (http:\/\/\S+)/) || [])[1]);
  return { camera, serve, url };
}
