// Another site's page posting a form into a conversation of the example application's counter.
// The browser's binding cookie is SameSite=Lax, so a form another site posts goes without it,
// and a request for a conversation without its browser's cookie starts a fresh one: the post
// cannot act in the conversation. The attacking page is served under another host name
// (127.0.0.2; another port of the same host would be the same site), answered by the browser
// itself through a route, so it needs no server of its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withPage, appURL, base } from './support.mjs';

const count = async (page) => Number((await page.textContent('body')).match(/pressed the button (\d+) times/)[1]);

async function press(page) {
  await Promise.all([page.waitForNavigation(), page.click('input[type=submit]')]);
}

test('a form another site posts into a conversation does not act in it', () => withPage(async (victim) => {
  await victim.goto(appURL('Hello', 'Counter'));
  await press(victim);
  assert.equal(await count(victim), 1);
  const cookies = await victim.context().cookies();
  const binding = cookies.find((c) => c.name === 'Plover-Hello');
  assert.ok(binding, 'the browser holds the conversation\'s cookie');
  assert.equal(binding.httpOnly, true);
  assert.equal(binding.sameSite, 'Lax');
  const action = new URL(await victim.getAttribute('form', 'action'), victim.url()).href;
  assert.match(action, /Counter\.pv:[0-9]+\.[0-9]+\.[0-9]+\$/);

  // The same browser then opens the attacker's page, which submits itself to the action.
  const attackURL = `${base.replace('127.0.0.1', '127.0.0.2')}/attack.html`;
  await victim.route(attackURL, (route) => route.fulfill({
    contentType: 'text/html',
    body: `<form id="f" method="post" action="${action}"><input type="hidden" name="x" value="1"></form>` +
      '<script>document.getElementById("f").submit();</script>',
  }));
  const posted = victim.waitForResponse((r) => r.request().method() === 'POST' && r.url() === action);
  await victim.goto(attackURL);
  const response = await posted;
  assert.equal((await response.request().allHeaders()).cookie, undefined, 'the cross-site post carries no cookie');
  await victim.waitForLoadState();
  assert.equal(await count(victim), 1, 'the post landed in a fresh conversation');
  const after = (await victim.context().cookies()).find((c) => c.name === 'Plover-Hello');
  assert.equal(after?.value, binding.value, 'the answer to the post did not replace the browser\'s cookie');

  // Back in its conversation (its page without a sender: shown, not pressed), the victim finds
  // the count it left, and its next press counts.
  await victim.goto(action.slice(0, action.indexOf('$')));
  assert.equal(await count(victim), 1);
  await press(victim);
  assert.equal(await count(victim), 2);
}));

test('a form the same site posts into its conversation acts in it', () => withPage(async (page) => {
  await page.goto(appURL('Hello', 'Counter'));
  await press(page);
  await press(page);
  assert.equal(await count(page), 2);
}));
