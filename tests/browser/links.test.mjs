// The example application's links page followed and clicked by a real browser: action links,
// a link of a list, a page opened by name, and clicks on a server-side image map, whose point
// the browser appends to the link as the query "x,y".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withPage, appURL } from './support.mjs';

// Clicks and waits for the page the click leads to.
async function follow(page, selector, options) {
  await Promise.all([page.waitForNavigation(), page.click(selector, options)]);
}

const shown = async (page, id) => (await page.textContent(`#${id}`)).trim();

test('action links change what the page shows; a page link opens the page', () => withPage(async (page) => {
  await page.goto(appURL('Hello', 'Links'));
  assert.equal(await shown(page, 'message'), '');
  await follow(page, 'text=Wave');
  assert.equal(await shown(page, 'message'), 'You followed an action link.');

  await follow(page, 'li >> text=green');
  assert.equal(await shown(page, 'chosen'), 'Chosen: green');
  await follow(page, 'li >> text=blue');
  assert.equal(await shown(page, 'chosen'), 'Chosen: blue');

  await follow(page, 'text=the greeting');
  assert.match(await page.textContent('h1'), /Hello from a Plume script/);
}));

test('a click on the image runs the action of the region under it', () => withPage(async (page) => {
  await page.goto(appURL('Hello', 'Links'));
  // Positions in the image's own pixels (it is shown at its natural size, 200 by 100).
  const clicks = [
    [{ x: 50, y: 50 }, 'The square, at 50,50.'],
    [{ x: 150, y: 20 }, 'The circle, at 150,20.'],
    [{ x: 100, y: 50 }, 'Neither shape, at 100,50.'],
  ];
  for (const [position, text] of clicks) {
    await follow(page, 'img[ismap]', { position });
    assert.equal(await shown(page, 'clicked'), text);
  }
}));
