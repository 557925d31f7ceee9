// A template written in today's HTML (sectioning elements, labels around inputs of the newer
// types, a button holding a span, details and summary, inline SVG text, a custom element)
// renders with the same document as the static page it was written from, the dynamic places
// filled with the same values (a place wrapping an input tag gives its type and attributes to
// the field): Chromium parses both, and their trees are compared element by element. Only what the engine adds to the tags it writes for a form (its name, method and
// action, each input's name and value) is left out of the comparison; the values are checked
// on their own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { withPage, appURL } from './support.mjs';

const values = {
  Title: "Zoë's news ☃", Day: '14 December', Marked: 'today', Summary: 'More <details>',
  ButtonText: 'Sign up', SvgText: 'Label & more', CardText: 'A card', Footer: 'The end',
};
const inputs = { Email: 'zoe@example.org', When: '2026-12-14', Guests: '3', Colour: '#336699' };

const escape = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

// The template with each place filled in: a text, or the tag the place wraps with its value.
function staticPage() {
  const html = readFileSync(new URL('./apps/BrowserMarkup/Main.pv/Main.html', import.meta.url), 'utf8');
  return html
    .replace(/<plover name="(\w+)"><\/plover>/g, (_, name) => escape(values[name]))
    .replace(/<plover name="(\w+)">(<input [^>]*)><\/plover>/g, (_, name, tag) => `${tag} value="${inputs[name]}">`);
}

// The document as a list of lines: each element with its attributes (sorted, the engine's own
// left out), each text with its blanks collapsed.
const outline = (page) => page.evaluate(() => {
  const ignored = new Set(['name', 'value', 'method', 'action']);
  const lines = [];
  const walk = (node, depth) => {
    if (node.nodeType === Node.TEXT_NODE) {
      const text = node.textContent.replace(/\s+/g, ' ').trim();
      if (text) lines.push(`${depth} "${text}"`);
      return;
    }
    if (node.nodeType !== Node.ELEMENT_NODE) return;
    const attributes = [...node.attributes].filter((a) => !ignored.has(a.name.toLowerCase()))
      .map((a) => `${a.name.toLowerCase()}=${a.value}`).sort();
    lines.push(`${depth} <${node.localName}> ${attributes.join(' ')}`);
    for (const child of node.childNodes) walk(child, depth + 1);
  };
  walk(document.documentElement, 0);
  return lines;
});

test('a template of today renders as the static page it was written from', () => withPage(async (page) => {
  await page.setContent(staticPage());
  const expected = await outline(page);
  const response = await page.goto(appURL('BrowserMarkup', 'Main'));
  assert.equal(response.status(), 200);
  assert.deepEqual(await outline(page), expected);
  for (const [name, value] of Object.entries(inputs)) {
    assert.equal(await page.inputValue(`form input[type] >> nth=${Object.keys(inputs).indexOf(name)}`), value, name);
  }
  assert.deepEqual(await page.$$eval('form input', (all) => all.map((i) => i.type)), ['email', 'date', 'number', 'color']);
  assert.ok(await page.$eval('input[type=email]', (i) => i.required));
}));
