// Headless Chromium on the phone's screen of a running qiro (puppeteer-core
// from tests/web), for the application's own screen figures:
//
//   node screen_browser.js watch URL QIRO_PID [ROUNDS] [SECONDS]
//     rounds of: no page open (the screen stops drawing), the CPU time of
//     qiro for SECONDS; then the page open, the pictures it shows and the
//     CPU time of qiro for SECONDS. Prints both, their ratio and the
//     pictures a second, each as the median of the rounds, the spread and
//     the goal; and the video frames a second the page's own <video>
//     shows when the page plays the stream itself (URL?video=0: never).
//   node screen_browser.js tabs URL [ROUNDS]
//     clicks the tab bar's buttons in turn; for each click the time until
//     the page shows the first picture that differs from the one before the
//     click, and until the tab's own page (above the bar) has changed.
//   node screen_browser.js hold URL SECONDS
//     opens the page and keeps it showing the screen for SECONDS (or until
//     the process is ended), as a person watching; prints the pictures a
//     second it showed.
//
// Figures are printed; nothing is asserted.
"use strict";
const fs = require("fs");
const path = require("path");
const puppeteer = require(path.join(__dirname, "../../tests/web/node_modules/puppeteer-core"));
const { signatureOf: signature } = require(path.join(__dirname, "../../tests/web/screen_driver.js"));

const chrome = process.env.QIRO_CHROMIUM || "/usr/bin/chromium";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ticks = 100; // clock ticks a second, as /proc counts them

function cpuSeconds(pid) {
  const text = fs.readFileSync("/proc/" + pid + "/stat", "utf8");
  const f = text.slice(text.lastIndexOf(")") + 2).split(" ");
  return (Number(f[11]) + Number(f[12])) / ticks;
}

function median(v) {
  const s = [...v].sort((a, b) => a - b);
  return s.length ? s[Math.floor((s.length - 1) / 2 + 0.5)] : 0;
}

function line(what, v, unit, goal, digits = 2) {
  const s = [...v].sort((a, b) => a - b);
  console.log(`${what.padEnd(46)} ${median(v).toFixed(digits).padStart(8)} ${unit.padEnd(6)} ` +
              `(${s[0].toFixed(digits)}-${s[s.length - 1].toFixed(digits)})  ${goal}`);
}

// The browser reaches nothing but the screen's own address.
async function launch(url) {
  const browser = await puppeteer.launch({
    executablePath: chrome,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run", "--mute-audio",
           "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE " + new URL(url).hostname],
  });
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 1000, deviceScaleFactor: 1 });
  return { browser, page };
}

const shown = (page) => page.evaluate(() => Object.assign({}, window.qiro));

async function open(page, url) {
  await page.goto(url, { waitUntil: "load", timeout: 60000 });
  await page.waitForFunction(() => window.qiro && window.qiro.seq > 0, { timeout: 60000, polling: 20 });
}

async function watch(url, pid, rounds, seconds) {
  const { browser, page } = await launch(url);
  const alone = [], watched = [], ratio = [], rate = [], frames = [], shownVideo = [];
  for (let r = 0; r < rounds; r++) {
    await page.goto("about:blank");
    await sleep(7000); // past the screen's idle time: it draws nothing now
    let c0 = cpuSeconds(pid), t0 = Date.now();
    await sleep(seconds * 1000);
    const a = (cpuSeconds(pid) - c0) / ((Date.now() - t0) / 1000);
    await open(page, url);
    await sleep(1000);
    const s0 = await shown(page);
    c0 = cpuSeconds(pid);
    t0 = Date.now();
    await sleep(seconds * 1000);
    const s1 = await shown(page);
    const t = (Date.now() - t0) / 1000;
    const w = (cpuSeconds(pid) - c0) / t;
    alone.push(a * 60);
    watched.push(w * 60);
    ratio.push(w / Math.max(a, 1e-6));
    rate.push((s1.pictures - s0.pictures) / t);
    frames.push((s1.videoFrames - s0.videoFrames) / t);
    shownVideo.push(s0.videoShown && s1.videoShown);
    console.error(`round ${r + 1}: alone ${(a * 60).toFixed(1)} CPU-s/min, watched ${(w * 60).toFixed(1)}, ` +
                  `${rate[rate.length - 1].toFixed(1)} pictures/s, ` +
                  `${frames[frames.length - 1].toFixed(1)} video frames/s (page plays it: ${s1.videoShown})`);
  }
  console.log(`the live channel through the browser screen, ${rounds} rounds of ${seconds} s: median (lowest-highest)`);
  line("pictures a second the page shows", rate, "/s", "", 1);
  line("video frames a second its <video> shows", frames, "/s", "", 1);
  const sum = rate.map((v, i) => (shownVideo[i] ? frames[i] : v));
  line("the video's pictures a second on the page", sum, "/s", "goal 25 of the video's 25 (>= 24)", 1);
  line("CPU of qiro, nobody watching", alone, "s/min", "", 1);
  line("CPU of qiro, a browser watching", watched, "s/min", "", 1);
  line("watching / not watching (same round)", ratio, "x", "goal <= 1.5x");
  await browser.close();
}

// The page position of a picture point.
async function where(page, x, y) {
  return page.evaluate((x, y) => {
    const c = document.getElementById("screen");
    const box = c.getBoundingClientRect();
    return { x: box.left + (x * box.width) / window.qiro.width, y: box.top + (y * box.height) / window.qiro.height };
  }, x, y);
}

async function tabs(url, rounds) {
  const { browser, page } = await launch(url);
  await open(page, url);
  const bar = 48, tabWidth = 80;
  const first = [], content = [];
  // A click on tab i, timed in the page from the click's own event: until
  // the page shows a new picture, and until the area above the bar differs.
  for (let r = 0; r < rounds * 4 + 1; r++) {
    const q = await shown(page);
    const tab = (r + 1) % 4;
    const above = [0, 20, q.width, q.height - bar - 20];
    await sleep(1500); // the last tab's pictures have settled
    const before = await signature(page, above);
    const seq0 = (await shown(page)).seq;
    const p = await where(page, tab * tabWidth + tabWidth / 2, q.height - bar / 2);
    const t0 = Date.now();
    await page.mouse.click(p.x, p.y);
    await page.waitForFunction((s) => window.qiro.seq > s, { timeout: 10000, polling: 2 }, seq0);
    const t1 = Date.now();
    let t2 = t1;
    for (let i = 0; i < 5000; i++) {
      if ((await signature(page, above)) !== before) break;
      const s = (await shown(page)).seq;
      await page.waitForFunction((s) => window.qiro.seq > s, { timeout: 10000, polling: 2 }, s).catch(() => {});
      t2 = Date.now();
    }
    if (r === 0) continue; // the first click also loads the page's first tab data
    first.push(t1 - t0);
    content.push(t2 - t0);
    console.error(`click on tab ${tab}: first new picture ${t1 - t0} ms, the tab's page ${t2 - t0} ms`);
  }
  console.log(`a tab change through the browser screen, ${first.length} clicks: median (lowest-highest)`);
  line("click to the first changed picture", first, "ms", "goal < 100 ms", 0);
  line("click to the new tab's page shown", content, "ms", "", 0);
  await browser.close();
}

async function hold(url, seconds) {
  const { browser, page } = await launch(url);
  let closing = false;
  const close = async () => {
    if (closing) return;
    closing = true;
    await browser.close().catch(() => {});
    process.exit(0);
  };
  process.on("SIGTERM", close);
  process.on("SIGINT", close);
  await open(page, url);
  console.log("watching " + url);
  const s0 = await shown(page), t0 = Date.now();
  await sleep(seconds * 1000);
  const s1 = await shown(page);
  console.log(`the page showed ${((s1.pictures - s0.pictures) / ((Date.now() - t0) / 1000)).toFixed(1)} pictures a second`);
  await close();
}

async function main() {
  const [mode, url, a, b, c] = process.argv.slice(2);
  if (mode === "watch" && url && a)
    return watch(url, Number(a), Number(b || 5), Number(c || 20));
  if (mode === "tabs" && url)
    return tabs(url, Number(a || 5));
  if (mode === "hold" && url && a)
    return hold(url, Number(a));
  console.error("usage: screen_browser.js watch URL QIRO_PID [ROUNDS] [SECONDS] | tabs URL [ROUNDS] | hold URL SECONDS");
  process.exit(2);
}

main().catch((e) => {
  console.error(String(e && e.stack || e));
  process.exit(1);
});
