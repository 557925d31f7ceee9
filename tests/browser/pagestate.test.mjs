// The example application's notes page keeps its counter and notes in the page (sealed hidden
// fields): submissions, the back button, and a new instance between two submissions.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withPage, appURL, stopInstances } from './support.mjs';

async function addNote(page, text) {
  await page.fill('input[type=text]', text);
  await Promise.all([page.waitForNavigation(), page.click('input[value=Add]')]);
}

const count = async (page) => Number((await page.textContent('#count')).match(/\d+/)[0]);
const notes = async (page) => (await page.$$eval('#notes li', (items) => items.map((li) => li.textContent.trim())));

test('the notes page carries its state through submissions, the back button and a restart', () =>
  withPage(async (page) => {
    await page.goto(appURL('Hello', 'Notes'));
    assert.equal(await count(page), 0);
    assert.deepEqual(await notes(page), []);
    assert.ok((await page.$$('input[type=hidden][name^="PVState."]')).length > 0);

    await addNote(page, 'first');
    await addNote(page, 'second');
    await addNote(page, '');
    assert.equal(await count(page), 3);
    assert.deepEqual(await notes(page), ['first', 'second']);

    // The page before the last submission carries the state it was served with: sending it
    // again continues from there, as the user sees it.
    await page.goBack();
    assert.equal(await count(page), 2);
    await addNote(page, 'after back');
    assert.equal(await count(page), 3);
    assert.deepEqual(await notes(page), ['first', 'second', 'after back']);

    // A new instance (same key file) opens the state the old one sealed.
    assert.ok((await stopInstances('Hello')) > 0);
    await addNote(page, 'after restart');
    assert.equal(await count(page), 4);
    assert.deepEqual(await notes(page), ['first', 'second', 'after back', 'after restart']);
  }));
