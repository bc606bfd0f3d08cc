// The browser tests' tools: a static file server on 127.0.0.1, and
// Debian's chromium driven through the DevTools protocol over a pipe
// (--remote-debugging-pipe: JSON messages ended by a NUL byte, commands on
// the browser's file descriptor 3, answers and events on 4).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.css': 'text/css', '.js': 'text/javascript',
  '.mjs': 'text/javascript', '.wasm': 'application/wasm', '.svg': 'image/svg+xml',
  '.txt': 'text/plain; charset=utf-8', '.json': 'application/json',
};

// Serves each folder of mounts ({ '/': dir, '/tests/': dir }) on a free
// port of 127.0.0.1; resolves to { url, close() }.
export function serve(mounts) {
  const prefixes = Object.keys(mounts).sort((a, b) => b.length - a.length);
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const prefix = prefixes.find((p) => url.pathname.startsWith(p));
    const root = path.resolve(mounts[prefix]);
    let file = path.resolve(root, '.' + decodeURIComponent(url.pathname.slice(prefix.length - 1)));
    if (file !== root && !file.startsWith(root + path.sep)) file = '';
    if (file && fs.existsSync(file) && fs.statSync(file).isDirectory()) file = path.join(file, 'index.html');
    if (!file || !fs.existsSync(file)) {
      response.writeHead(404, { 'content-type': 'text/plain' });
      response.end('not found');
      return;
    }
    response.writeHead(200, {
      'content-type': TYPES[path.extname(file)] || 'application/octet-stream',
      'cache-control': 'no-store',
    });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}`,
        close: () => new Promise((done) => server.close(done)),
      });
    });
  });
}

// Starts chromium with a fresh profile; resolves to a browser handle:
// send(method, params, sessionId), on(listener), close().
export async function launch(chromium, extraFlags = []) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'web-test-profile-'));
  const flags = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`, '--remote-debugging-pipe',
    // Chromium refuses its sandbox to root.
    ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
    ...extraFlags, 'about:blank',
  ];
  const child = spawn(chromium, flags, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stdio[2].on('data', (chunk) => { stderr += chunk; });
  const toBrowser = child.stdio[3], fromBrowser = child.stdio[4];
  let nextId = 1, pending = new Map(), listeners = [], buffered = Buffer.alloc(0);
  const exited = new Promise((resolve) => child.on('exit', resolve));
  fromBrowser.on('data', (chunk) => {
    buffered = Buffer.concat([buffered, chunk]);
    for (let end = buffered.indexOf(0); end >= 0; end = buffered.indexOf(0)) {
      const message = JSON.parse(buffered.subarray(0, end).toString('utf8'));
      buffered = buffered.subarray(end + 1);
      if (message.id && pending.has(message.id)) {
        const { resolve, reject, method } = pending.get(message.id);
        pending.delete(message.id);
        if (message.error) reject(new Error(`${method}: ${message.error.message}`));
        else resolve(message.result);
      } else {
        for (const listener of listeners) listener(message);
      }
    }
  });
  exited.then(() => {
    for (const { reject, method } of pending.values())
      reject(new Error(`${method}: chromium exited\n${stderr}`));
    pending.clear();
  });
  const browser = {
    send(method, params = {}, sessionId) {
      const id = nextId++;
      const message = { id, method, params };
      if (sessionId) message.sessionId = sessionId;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject, method });
        toBrowser.write(JSON.stringify(message) + '\0');
      });
    },
    on(listener) {
      listeners.push(listener);
      return () => { listeners = listeners.filter((l) => l !== listener); };
    },
    async close() {
      try {
        await Promise.race([browser.send('Browser.close'), exited]);
      } catch {
        // Closing may race the exit.
      }
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
  await browser.send('Browser.getVersion');
  return browser;
}

// A page of the browser: a tab attached with its own session. Collects
// console errors, uncaught exceptions and failed loads in page.errors.
export async function openPage(browser) {
  const { targetId } = await browser.send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await browser.send('Target.attachToTarget', { targetId, flatten: true });
  const send = (method, params) => browser.send(method, params, sessionId);
  const page = { sessionId, send, errors: [], events: [] };
  browser.on((m) => {
    if (m.sessionId !== sessionId) return;
    page.events.push(m);
    if (m.method === 'Runtime.consoleAPICalled' && m.params.type === 'error')
      page.errors.push(`console.error: ${m.params.args.map((a) => a.value ?? a.description).join(' ')}`);
    else if (m.method === 'Runtime.exceptionThrown')
      page.errors.push(`exception: ${m.params.exceptionDetails.exception?.description ?? m.params.exceptionDetails.text}`);
    else if (m.method === 'Log.entryAdded' && m.params.entry.level === 'error')
      page.errors.push(`log: ${m.params.entry.text} ${m.params.entry.url ?? ''}`);
  });
  await send('Page.enable');
  await send('Runtime.enable');
  await send('Log.enable');
  await send('DOM.enable');
  // Evaluates an expression in the page, awaiting a promise; its value.
  page.evaluate = async (expression) => {
    const r = await send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true, userGesture: false });
    if (r.exceptionDetails)
      throw new Error(`in the page: ${r.exceptionDetails.exception?.description ?? r.exceptionDetails.text}`);
    return r.result.value;
  };
  page.waitFor = async (expression, what, timeoutMs = 15000) => {
    const until = Date.now() + timeoutMs;
    for (;;) {
      const value = await page.evaluate(expression);
      if (value) return value;
      if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  };
  page.viewport = (width, height) =>
    send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: width < 600 });
  // A script run in every document before its own.
  page.addScript = (source) => send('Page.addScriptToEvaluateOnNewDocument', { source });
  page.navigate = async (url) => {
    const loaded = new Promise((resolve) => {
      const off = browser.on((m) => {
        if (m.sessionId === sessionId && m.method === 'Page.loadEventFired') { off(); resolve(); }
      });
    });
    await send('Page.navigate', { url });
    await loaded;
  };
  // A key pressed and let go, as the keyboard sends it.
  page.key = async (key, { shift = false } = {}) => {
    const codes = { Tab: 9, Enter: 13, ' ': 32, End: 35, Home: 36, ArrowRight: 39, ArrowLeft: 37 };
    const code = key === ' ' ? 'Space' : key;
    const base = { key, code, windowsVirtualKeyCode: codes[key], modifiers: shift ? 8 : 0 };
    await send('Input.dispatchKeyEvent', { type: 'keyDown', ...base, text: key === ' ' ? ' ' : key === 'Enter' ? '\r' : undefined });
    await send('Input.dispatchKeyEvent', { type: 'keyUp', ...base });
  };
  // Hands files to a file input, as the file chooser does.
  page.chooseFiles = async (selector, files) => {
    const { root } = await send('DOM.getDocument', { depth: 0 });
    const { nodeId } = await send('DOM.querySelector', { nodeId: root.nodeId, selector });
    await send('DOM.setFileInputFiles', { nodeId, files });
  };
  // Drags files from outside the browser and drops them at a point.
  page.dropFiles = async (x, y, files) => {
    const data = { items: [], files, dragOperationsMask: 1 };
    for (const type of ['dragEnter', 'dragOver', 'drop'])
      await send('Input.dispatchDragEvent', { type, x, y, data });
  };
  // The whole page as a PNG file.
  page.screenshot = async (file) => {
    const metrics = await send('Page.getLayoutMetrics');
    const { width, height } = metrics.cssContentSize;
    const shot = await send('Page.captureScreenshot', {
      format: 'png', captureBeyondViewport: true,
      clip: { x: 0, y: 0, width: Math.ceil(width), height: Math.ceil(height), scale: 1 },
    });
    fs.writeFileSync(file, Buffer.from(shot.data, 'base64'));
  };
  page.close = () => browser.send('Target.closeTarget', { targetId });
  return page;
}

// ---- Firefox, through WebDriver BiDi ------------------------------------------

// Preferences of the test profile: no first-run pages, no updates, no
// reports, and every connection but to 127.0.0.1 sent to a proxy on
// 127.0.0.1 that is not there, so that the browser reaches nothing else;
// downloads go to downloadDir without a question.
function firefoxPreferences(downloadDir) {
  const prefs = {
    'browser.shell.checkDefaultBrowser': false,
    'browser.startup.homepage_override.mstone': 'ignore',
    'app.update.disabledForTesting': true,
    'app.normandy.enabled': false,
    'datareporting.policy.dataSubmissionEnabled': false,
    'toolkit.telemetry.enabled': false,
    'browser.safebrowsing.malware.enabled': false,
    'browser.safebrowsing.phishing.enabled': false,
    'extensions.update.enabled': false,
    'network.captive-portal-service.enabled': false,
    'network.connectivity-service.enabled': false,
    'network.dns.disablePrefetch': true,
    // No sound device here: the audio contexts play into a stand-in.
    'media.cubeb.force_mock_context': true,
    'network.proxy.type': 1,
    'network.proxy.http': '127.0.0.1',
    'network.proxy.http_port': 9,
    'network.proxy.ssl': '127.0.0.1',
    'network.proxy.ssl_port': 9,
    'network.proxy.no_proxies_on': '127.0.0.1',
    'network.proxy.allow_hijacking_localhost': false,
    'browser.download.folderList': 2,
    'browser.download.dir': downloadDir,
    'browser.download.useDownloadDir': true,
    'browser.download.always_ask_before_handling_new_types': false,
    'browser.download.start_downloads_in_tmp_dir': false,
    'browser.download.enable_spam_prevention': false,
    'browser.download.alwaysOpenPanel': false,
    'browser.download.panel.shown': true,
  };
  return Object.entries(prefs).map(([k, v]) => `user_pref(${JSON.stringify(k)}, ${JSON.stringify(v)});\n`).join('');
}

// Starts Firefox headless with a fresh profile; resolves to a handle like
// launch's: send(method, params), on(listener), close().
export async function launchFirefox(firefox, downloadDir) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'web-test-firefox-'));
  fs.writeFileSync(path.join(profile, 'user.js'), firefoxPreferences(downloadDir));
  const child = spawn(firefox, ['--headless', '--no-remote', '--profile', profile,
                                '--remote-debugging-port=0', 'about:blank'],
                      { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const address = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`firefox did not start:\n${stderr}`)), 30000);
    child.stderr.on('data', (chunk) => {
      stderr += chunk;
      const m = /WebDriver BiDi listening on (ws:\/\/[^\s]+)/.exec(stderr);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
    exited.then(() => reject(new Error(`firefox exited:\n${stderr}`)));
  });
  const socket = new WebSocket(`${address}/session`);
  await new Promise((resolve, reject) => { socket.onopen = resolve; socket.onerror = () => reject(new Error('no BiDi connection')); });
  let nextId = 1, listeners = [];
  const pending = new Map();
  socket.onmessage = (event) => {
    const message = JSON.parse(event.data);
    if (message.id && pending.has(message.id)) {
      const { resolve, reject, method } = pending.get(message.id);
      pending.delete(message.id);
      if (message.type === 'error') reject(new Error(`${method}: ${message.error}: ${message.message}`));
      else resolve(message.result);
    } else {
      for (const listener of listeners) listener(message);
    }
  };
  const browser = {
    send(method, params = {}) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject, method });
        socket.send(JSON.stringify({ id, method, params }));
      });
    },
    on(listener) {
      listeners.push(listener);
      return () => { listeners = listeners.filter((l) => l !== listener); };
    },
    async close() {
      try {
        await Promise.race([browser.send('browser.close'), exited]);
      } catch {
        // Closing may race the exit.
      }
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
  await browser.send('session.new', { capabilities: { alwaysMatch: { unhandledPromptBehavior: { default: 'dismiss' } } } });
  return browser;
}

const BIDI_KEYS = { Tab: '\uE004', Enter: '\uE006', End: '\uE010', Home: '\uE011', ' ': ' ' };

// The page of Firefox's first tab, with openPage's calls but dropFiles,
// which BiDi has not: there the file input takes the files.
export async function openFirefoxPage(browser) {
  const { contexts } = await browser.send('browsingContext.getTree', {});
  const context = contexts[0].context;
  const page = { errors: [] };
  await browser.send('session.subscribe', { events: ['log.entryAdded'] });
  browser.on((m) => {
    if (m.method === 'log.entryAdded' && m.params.level === 'error')
      page.errors.push(`${m.params.type}: ${m.params.text}`);
  });
  page.send = (method, params) => browser.send(method, { context, ...params });
  page.evaluate = async (expression) => {
    const r = await browser.send('script.evaluate', {
      expression: `(async () => JSON.stringify(await (${expression})))()`,
      target: { context }, awaitPromise: true, resultOwnership: 'none',
    });
    if (r.type === 'exception') throw new Error(`in the page: ${r.exceptionDetails.text}`);
    return r.result.type === 'string' ? JSON.parse(r.result.value) : undefined;
  };
  page.waitFor = async (expression, what, timeoutMs = 15000) => {
    const until = Date.now() + timeoutMs;
    for (;;) {
      const value = await page.evaluate(expression);
      if (value) return value;
      if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  };
  page.viewport = (width, height) => browser.send('browsingContext.setViewport', { context, viewport: { width, height } });
  page.navigate = (url) => browser.send('browsingContext.navigate', { context, url, wait: 'complete' });
  page.addScript = (source) => browser.send('script.addPreloadScript', { functionDeclaration: `() => { ${source} }` });
  page.key = async (key, { shift = false } = {}) => {
    const value = BIDI_KEYS[key];
    const actions = [{ type: 'keyDown', value }, { type: 'keyUp', value }];
    if (shift) actions.unshift({ type: 'keyDown', value: '\uE008' }), actions.push({ type: 'keyUp', value: '\uE008' });
    await browser.send('input.performActions', { context, actions: [{ type: 'key', id: 'keyboard', actions }] });
  };
  page.chooseFiles = async (selector, files) => {
    const r = await browser.send('script.evaluate', {
      expression: `document.querySelector(${JSON.stringify(selector)})`,
      target: { context }, awaitPromise: false, resultOwnership: 'root',
    });
    await browser.send('input.setFiles', { context, element: { sharedId: r.result.sharedId }, files });
  };
  page.dropFiles = null;
  // A click of the mouse in the middle of an element. (A headless Firefox
  // window lacks the system's focus, and there Enter and Space reach a
  // button without pressing it: its tests click instead.)
  page.click = async (selector) => {
    const [x, y] = await page.evaluate(`(() => { const e = document.querySelector(${JSON.stringify(selector)});
      e.scrollIntoView({ block: 'center' }); const r = e.getBoundingClientRect();
      return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]; })()`);
    await browser.send('input.performActions', { context, actions: [{ type: 'pointer', id: 'mouse', actions: [
      { type: 'pointerMove', x, y, origin: 'viewport' }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }] }] });
  };
  page.screenshot = async (file) => {
    const shot = await browser.send('browsingContext.captureScreenshot', { context, origin: 'document' });
    fs.writeFileSync(file, Buffer.from(shot.data, 'base64'));
  };
  return page;
}
