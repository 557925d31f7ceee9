// What every browser test file needs: the installed chromium, headless, and the address of the
// lighttpd that run.sh started in front of Plover and the test instances.
//
// A test file (tests/browser/NAME.test.mjs) uses node's test runner:
//
//   import { test } from 'node:test';
//   import assert from 'node:assert/strict';
//   import { withPage, appURL } from './support.mjs';
//
//   test('the main page greets', () => withPage(async (page) => {
//     await page.goto(appURL('Hello', 'Main'));
//     assert.match(await page.textContent('body'), /Hello/);
//   }));
//
// Its applications live in examples/Plover (the example application) or tests/browser/apps
// (test applications); both are served under /cgi-bin/Plover/<Application>/.
import { chromium } from 'playwright-core';

export const base = process.env.PLOVER_BROWSER_BASE ?? 'http://127.0.0.1:8080';

// The URL of a page of an application, as the gateway serves it.
export function appURL(application, page = 'Main') {
  return `${base}/cgi-bin/Plover/${application}/${page}.pv`;
}

// Runs `body` with a fresh page of a fresh headless browser, closed afterwards whatever happens.
export async function withPage(body) {
  const browser = await chromium.launch({
    executablePath: process.env.PLOVER_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    // As root chromium refuses its sandbox; the suite runs only against the local server.
    chromiumSandbox: false,
  });
  try {
    const page = await browser.newPage();
    return await body(page);
  } finally {
    await browser.close();
  }
}

// Saves a picture of the whole page, as a browser window `width` pixels wide shows it, as NAME.png
// in the directory that PLOVER_SCREENSHOTS names (the README's picture is taken so:
// PLOVER_SCREENSHOTS=docs/images tests/browser/run.sh build/release tests/browser/bookshop.test.mjs);
// without it, takes none, so a run of the suite leaves the source tree alone.
export async function screenshot(page, name, width = 1280) {
  const directory = process.env.PLOVER_SCREENSHOTS;
  if (!directory) return;
  const { resolve } = await import('node:path');
  const before = page.viewportSize();
  await page.setViewportSize({ width, height: 720 });
  await page.screenshot({ path: resolve(directory, `${name}.png`), fullPage: true });
  if (before) await page.setViewportSize(before);
}

// The accessibility problems axe-core finds on the page as it stands that it rates serious or
// critical, each as "rule: the first offending element's selector (of N)", for an assertion
// that the list is empty to print.
export async function seriousAccessibilityProblems(page) {
  const { createRequire } = await import('node:module');
  const { readFileSync } = await import('node:fs');
  const source = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
  await page.addScriptTag({ content: source });
  const violations = await page.evaluate(async () => (await window.axe.run(document)).violations
    .map((v) => ({ id: v.id, impact: v.impact, help: v.help, targets: v.nodes.map((n) => n.target.join(' ')) })));
  return violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id} (${v.help}): ${v.targets[0]} (of ${v.targets.length})`);
}

// Whether the document is wider than the window, so that the reader has to scroll sideways.
export const scrollsSideways = (page) =>
  page.evaluate(() => document.documentElement.scrollWidth > document.documentElement.clientWidth);

// Stops the running instances of an application (the processes of the host program whose
// command line ends with the application's name) and waits until they are gone, so that the next request
// makes the gateway start a new one.
export async function stopInstances(application) {
  const { readdirSync, readFileSync, readlinkSync } = await import('node:fs');
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let argv, program;
    try {
      program = readlinkSync(`/proc/${entry}/exe`);
      argv = readFileSync(`/proc/${entry}/cmdline`, 'latin1').split('\0').filter((a) => a !== '');
    } catch {
      continue;
    }
    if (program.endsWith('/Rundle') && argv[argv.length - 1] === application) {
      pids.push(Number(entry));
    }
  }
  for (const pid of pids) process.kill(pid, 'SIGTERM');
  for (let i = 0; i < 100; i++) {
    const alive = pids.filter((pid) => {
      try {
        process.kill(pid, 0);
        return true;
      } catch {
        return false;
      }
    });
    if (alive.length === 0) return pids.length;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`instances of ${application} did not stop: ${pids.join(', ')}`);
}
