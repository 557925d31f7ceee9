// The example application's main page, the first a visitor of the demo sees: nothing for axe to
// rate serious or critical, as a phone and as a desktop show it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withPage, appURL, seriousAccessibilityProblems, scrollsSideways } from './support.mjs';

test('the main page of the examples is accessible', () => withPage(async (page) => {
  await page.goto(appURL('Hello', 'Main'));
  for (const width of [375, 1280]) {
    await page.setViewportSize({ width, height: 720 });
    assert.deepEqual(await seriousAccessibilityProblems(page), [], `at ${width} px`);
    assert.equal(await scrollsSideways(page), false, `scrolls sideways at ${width} px`);
  }
}));
