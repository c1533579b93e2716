// An exported note opened in a real browser, as a reader opens it: Debian's Chromium, headless,
// driven by playwright-core. Checks that both colour schemes show the themes' colours, that a
// local image shows, and that a hostile note runs nothing, opens no dialog, navigates nowhere
// and makes no request to a server it points at.
//
//   node html_test.mjs QUICKLOOK DATA_DIR
//
// Exit 0: passed; 77: Chromium cannot start here (skipped); anything else: failed.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const [quicklook, dataDir] = process.argv.slice(2);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-html-'));

// Every request the page might make to a server of ours is counted here.
const requests = [];
const server = http.createServer((request, response) => {
  requests.push(request.url);
  response.writeHead(200, { 'content-type': 'text/html' });
  response.end('<script>window.parent.pwned = true</script>');
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

// A 2 × 2 red PNG beside the note, which the export inlines.
const redPng = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEklEQVR4nGP4z8DAwMDAxMDAAAAfCAEBpR69OgAAAABJRU5ErkJggg==',
  'base64');
fs.writeFileSync(path.join(work, 'red.png'), redPng);
const svgWithScript = Buffer.from(
  `<svg xmlns="http://www.w3.org/2000/svg" onload="window.top.pwned=true"><script>fetch('${origin}/svg')</script>` +
  `<image href="${origin}/svg-image.png"/></svg>`).toString('base64');

const hostile = `# Hostile *note*

![local](red.png)

<script>window.pwned = true; fetch('${origin}/script')</script>

Inline <script>window.pwned = true</script> and <img src="${origin}/img.png" onerror="window.pwned = true">.

<iframe src="${origin}/frame"></iframe>

<meta http-equiv="refresh" content="0;url=${origin}/refresh">

<link rel="stylesheet" href="${origin}/style.css"><style>@import url('${origin}/import.css'); body { background: url('${origin}/bg.png') }</style>

<object data="${origin}/object"></object> <embed src="${origin}/embed"> <video poster="${origin}/poster.png" src="${origin}/video"></video>

<form action="${origin}/form"><input name=q autofocus onfocus="window.pwned = true"></form>

<svg onload="window.pwned = true"><script>window.pwned = true</script></svg>

![remote](${origin}/remote.png) ![svg](data:image/svg+xml;base64,${svgWithScript}) ![page](data:text/html;base64,PHNjcmlwdD53aW5kb3cudG9wLnB3bmVkPXRydWU8L3NjcmlwdD4=)

[click](javascript:window.pwned=true) [vb](vbscript:msgbox) [data](data:text/html,<script>alert(1)</script>) <javascript:alert(1)>

<a href="javascript:alert(1)" onclick="alert(1)">raw</a> <div onmouseover="alert(1)" style="background:url(${origin}/div.png)">hover</div>
`;
const notePath = path.join(work, 'Hostile.md');
fs.writeFileSync(notePath, hostile);
const htmlPath = path.join(work, 'Hostile.html');
execFileSync(quicklook, [notePath, '--html', htmlPath], {
  env: { ...process.env, XDG_CONFIG_HOME: work, XDG_DATA_HOME: work, XDG_STATE_HOME: work, ORVANE_LOG: '*:error' },
  stdio: 'inherit',
});

const themes = {
  light: JSON.parse(fs.readFileSync(path.join(dataDir, 'nimbo.theme'), 'utf8')),
  dark: JSON.parse(fs.readFileSync(path.join(dataDir, 'dark.theme'), 'utf8')),
};
const rgb = (hex) => {
  const n = parseInt(hex.slice(1, 7), 16);
  return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
};

let context;
try {
  context = await chromium.launchPersistentContext(path.join(work, 'profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run'],
    timeout: 30000,
  });
} catch (error) {
  console.log(`SKIPPED: Chromium cannot start here: ${error.message.split('\n')[0]}`);
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
  process.exit(77);
}

let failed = false;
try {
  const page = context.pages()[0] ?? await context.newPage();
  const dialogs = [];
  const consoleErrors = [];
  const navigations = [];
  const pageRequests = [];
  page.on('dialog', (dialog) => { dialogs.push(dialog.message()); dialog.dismiss(); });
  page.on('console', (message) => { if (message.type() === 'error') consoleErrors.push(message.text()); });
  page.on('framenavigated', (frame) => navigations.push(frame.url()));
  page.on('request', (request) => pageRequests.push(request.url()));

  const url = `file://${htmlPath}`;
  await page.goto(url, { waitUntil: 'load' });
  // Clicks and hovers a reader might make, then time for a refresh or a late script.
  await page.hover('text=hover').catch(() => {});
  await page.click('text=raw').catch(() => {});
  await page.click('text=click').catch(() => {});
  await page.waitForTimeout(700);

  assert.equal(await page.evaluate(() => window.pwned), undefined, 'a script ran');
  assert.deepEqual(dialogs, [], 'a dialog opened');
  assert.deepEqual(requests, [], 'the page reached the local server');
  assert.deepEqual(pageRequests.filter((u) => !u.startsWith('data:') && u !== url), [], 'the page requested more');
  assert.deepEqual(navigations.filter((u) => u !== url), [], 'the page navigated');
  // Chromium reports what the policy blocked as console errors; none may come from a script.
  for (const text of consoleErrors) assert.doesNotMatch(text, /pwned|Uncaught/, text);
  assert.equal(await page.evaluate(() => document.querySelectorAll('script, iframe, object, embed, form, meta[http-equiv=refresh], svg, link').length), 0);
  assert.equal(await page.evaluate(() => document.querySelector('img[alt=local]')?.naturalWidth), 2, 'the local image');

  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    const editor = themes[scheme].editor;
    const shown = await page.evaluate(() => ({
      page: getComputedStyle(document.body).backgroundColor,
      heading: getComputedStyle(document.querySelector('h1 span')).color,
      code: getComputedStyle(document.querySelector('code span') ?? document.body).color,
    }));
    assert.equal(shown.page, rgb(editor['background color']), `${scheme} page`);
    assert.equal(shown.heading, rgb(editor.headers.h1.color), `${scheme} heading`);
    await page.screenshot({ path: path.join(os.tmpdir(), `orvane-html-${scheme}.png`) });
  }
  console.log('html: all checks passed');
} catch (error) {
  failed = true;
  console.error(error);
} finally {
  await context.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
