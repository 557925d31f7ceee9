// The example bookshop as a customer uses it: search, a book's page, a cart filled from two
// pages and across the back button, a checkout refused and then accepted, the order in the
// history, and the order still there after the instance is stopped and started again (it is
// in SQLite). The customer's name is an injection attempt, stored and shown as plain text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withPage, appURL, stopInstances, screenshot, seriousAccessibilityProblems, scrollsSideways } from './support.mjs';

const texts = (page, selector) => page.$$eval(selector, (cells) => cells.map((c) => c.textContent.trim()));
const bookTitles = async (page) => (await texts(page, '#books .title'));
const cartLines = async (page) =>
  (await page.$$eval('#cart tr', (rows) =>
    rows.slice(1).map((r) => [...r.querySelectorAll('td')].map((c) => c.textContent.trim()).join(' | '))));
const cartLabel = async (page) => (await page.textContent('#nav')).match(/Cart \((\d+)\)/)[1];

// Clicks a selector or locator and waits for the page it leads to.
async function submit(page, target) {
  const locator = typeof target === 'string' ? page.locator(target) : target;
  await Promise.all([page.waitForNavigation(), locator.click()]);
}

// The "Add to cart" button on the list's card of a title.
const addButtonOf = (page, title) =>
  page.locator('#books .book').filter({ has: page.locator(`.title a:text-is("${title}")`) }).locator('input[value="Add to cart"]');
// The checkout form's field whose label starts with the text.
const field = (label) => `#checkout label:has-text("${label}") input`;

const injection = `Robert'); DROP TABLE orders; -- <b>"bold"</b>`;

test('a customer searches, fills the cart, checks out and finds the order after a restart', () =>
  withPage(async (page) => {
    await page.goto(appURL('Bookshop', 'Main'));
    assert.equal((await bookTitles(page)).length, 8);
    assert.equal(await cartLabel(page), '0');
    await screenshot(page, 'bookshop');

    // Search.
    await page.fill('input[type=text]', 'austen');
    await submit(page, 'input[value=Search]');
    assert.deepEqual(await bookTitles(page), ['Emma', 'Persuasion']);
    assert.match(await page.textContent('#found'), /2 books/);

    // One book from the list, another from its own page.
    await submit(page, addButtonOf(page, 'Emma'));
    assert.equal(await cartLabel(page), '1');
    await submit(page, '#books a:text-is("Persuasion")');
    assert.equal(await page.textContent('h1'), 'Persuasion');
    assert.match(await page.textContent('#author'), /Jane Austen, 1817/);
    await submit(page, 'input[value="Add to cart"]');
    assert.equal(await cartLabel(page), '2');
    assert.match(await page.textContent('#added'), /Added Persuasion/);

    // Back to the book's page as it was before, and add again: the page still adds the book
    // it shows, to the cart as it is now.
    await page.goBack();
    assert.equal(await page.textContent('h1'), 'Persuasion');
    await submit(page, 'input[value="Add to cart"]');
    assert.equal(await cartLabel(page), '3');
    // Back twice more, to the list before anything was added: its button adds to the cart
    // as it is now, too.
    await page.goBack();
    await page.goBack();
    await page.goBack();
    assert.deepEqual(await bookTitles(page), ['Emma', 'Persuasion']);
    await submit(page, addButtonOf(page, 'Emma'));
    assert.equal(await cartLabel(page), '4');

    await submit(page, '#nav a:has-text("Cart")');
    assert.deepEqual(await cartLines(page), ['Emma | 2 | 17.98', 'Persuasion | 2 | 15.98']);
    assert.match(await page.textContent('#total'), /Total: 33\.96/);

    // Checkout with the name left out: the message stands beside the field and what was
    // typed stays.
    await submit(page, 'a:text-is("Check out")');
    assert.match(await page.textContent('#summary'), /4 books, 33\.96 in total/);
    await page.fill(field('E-mail'), 'reader@example.com');
    await page.fill('#checkout textarea', '1 Quay Street\nHarbourtown');
    await submit(page, 'input[value="Place order"]');
    assert.equal((await page.textContent('#nameError')).trim(), 'Please give your name.');
    assert.equal((await page.textContent('#emailError')).trim(), '');
    assert.equal(await page.inputValue(field('E-mail')), 'reader@example.com');
    assert.equal(await page.inputValue('#checkout textarea'), '1 Quay Street\nHarbourtown');

    // Fixed: the order is placed and the history shows it first.
    await page.fill(field('Name'), injection);
    await submit(page, 'input[value="Place order"]');
    const number = (await page.textContent('#placed')).match(/order number is (\d+)\./)[1];
    const firstOrder = async () => texts(page, '#orders tr:nth-child(2) td');
    const expected = [number, injection, '2 x Emma, 2 x Persuasion', '33.96'];
    const withoutDate = (cells) => [cells[0], cells[2], cells[3], cells[4]];
    assert.deepEqual(withoutDate(await firstOrder()), expected);
    assert.equal(await page.$$eval('#orders b', (b) => b.length), 0);
    assert.equal(await cartLabel(page), '0');

    // A new instance reads the order from the database; the history page's own state (its
    // filter, sealed in the page) carries on across the restart too.
    assert.ok((await stopInstances('Bookshop')) > 0);
    await page.fill('input[type=text]', injection);
    await submit(page, 'input[value=Show]');
    assert.deepEqual(withoutDate(await firstOrder()), expected);
    assert.equal((await texts(page, '#orders tr')).length, 2);
    assert.match(await page.textContent('#placed'), new RegExp(`order number is ${number}\\.`));

    await page.goto(appURL('Bookshop', 'Orders'));
    assert.deepEqual(withoutDate(await firstOrder()), expected);
  }));

// Every page of the shop, as a phone (375 pixels) and a desktop (1280) show it: nothing for axe
// to rate serious or critical, and no sideways scrolling. The checkout page is seen with its
// messages showing.
test('every page of the bookshop is accessible and fits a narrow window', () =>
  withPage(async (page) => {
    const check = async (name) => {
      for (const width of [375, 1280]) {
        await page.setViewportSize({ width, height: 720 });
        assert.deepEqual(await seriousAccessibilityProblems(page), [], `${name} at ${width} px`);
        assert.equal(await scrollsSideways(page), false, `${name} scrolls sideways at ${width} px`);
      }
    };
    await page.goto(appURL('Bookshop', 'Main'));
    await check('list');
    await screenshot(page, 'bookshop-narrow', 375);
    await submit(page, '#books a:text-is("Middlemarch")');
    await submit(page, 'input[value="Add to cart"]');
    await check('book');
    await submit(page, '#nav a:has-text("Cart")');
    await check('cart');
    await submit(page, 'a:text-is("Check out")');
    await submit(page, 'input[value="Place order"]');
    assert.equal((await page.textContent('#nameError')).trim(), 'Please give your name.');
    await check('checkout');
    await screenshot(page, 'bookshop-checkout-narrow', 375);
    await submit(page, '#nav a:has-text("Orders")');
    await check('orders');
  }));
