// The example application's form page filled in and submitted by a real browser, and a text
// beyond Latin-1 typed into a UTF-8 application.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withPage, appURL } from './support.mjs';

// Clicks and waits for the page the submission answers with.
async function submitWith(page, selector) {
  const [response] = await Promise.all([page.waitForNavigation(), page.click(selector)]);
  return response;
}

test('every kind of input on the example form page comes back', () => withPage(async (page) => {
  await page.goto(appURL('Hello', 'Form'));
  await page.fill('input[type=text]', 'Ada Lovelace');
  await page.fill('textarea', 'No onions, please.');
  await page.check('input[value=cheese]');
  await page.check('input[value=basil]');
  await page.check('input[value=large]');
  await page.selectOption('select:not([multiple])', { label: 'Peru' });
  await page.selectOption('select[multiple]', [{ label: 'Deutsch' }, { label: 'Norsk' }]);
  await submitWith(page, 'input[value=Preview]');

  const sent = async (id) => (await page.textContent(`#${id}`)).trim();
  assert.equal(await sent('pressed'), 'Preview');
  assert.equal(await sent('name'), 'Ada Lovelace');
  assert.equal(await sent('comments'), 'No onions, please.');
  assert.equal(await sent('toppings'), 'cheese, basil');
  assert.equal(await sent('size'), 'large');
  assert.equal(await sent('country'), 'Peru');
  assert.equal(await sent('languages'), 'Deutsch, Norsk');

  // The next page shows the same choices in its inputs, so sending it again keeps them.
  assert.equal(await page.inputValue('input[type=text]'), 'Ada Lovelace');
  assert.equal(await page.inputValue('textarea'), 'No onions, please.');
  assert.ok(await page.isChecked('input[value=cheese]'));
  assert.ok(!(await page.isChecked('input[value=olives]')));
  assert.ok(await page.isChecked('input[value=large]'));
  assert.equal(await page.$eval('select:not([multiple])', (s) => s.selectedOptions[0].text), 'Peru');
  await page.uncheck('input[value=basil]');
  await submitWith(page, 'input[value=Order]');
  assert.equal(await sent('pressed'), 'Order');
  assert.equal(await sent('toppings'), 'cheese');
  assert.equal(await sent('languages'), 'Deutsch, Norsk');
}));

test('a UTF-8 application gets back what was typed', () => withPage(async (page) => {
  const text = 'Grüße, Καλημέρα, 東京 🎉';
  await page.goto(appURL('BrowserUTF8', 'Main'));
  await page.fill('input[type=text]', text);
  const response = await submitWith(page, 'input[value=Send]');
  assert.equal(response.headers()['content-type'], 'text/html; charset=utf-8');
  assert.equal((await page.textContent('#shown')).trim(), text);
  assert.equal(await page.inputValue('input[type=text]'), text);
}));
