// Drives the phone's screen page in headless Chromium for the screen
// tests: reads one JSON command a line on stdin, answers one JSON line on
// stdout. Positions are picture points (the phone's screen as shown).
//
//   node screen_driver.js [CHROMIUM]
//
// {"cmd":"open","url":U[,"brokenVideo":true]}
//                                     load the page, wait for its first
//                                     picture; brokenVideo: the browser's
//                                     media buffers refuse every stream
// {"cmd":"shown"}                     what the page shows (window.qiro)
// {"cmd":"waitPicture","after":N[,"version":V]}
//                                     until a picture numbered above N shows
//                                     (and the page has taken state V)
// {"cmd":"pixels","points":[[x,y]..]} colours [r,g,b,a] of the picture
//                                     under those points (a 0: clear)
// {"cmd":"tvPixels","points":[..]}    the same on the second screen (its points)
// {"cmd":"signature","rect":[x,y,w,h]} a digest of the pixels in that rectangle
// {"cmd":"click","x":X,"y":Y[,"count":N]}  a mouse click (N: a double click...)
// {"cmd":"drag","from":[x,y],"to":[x,y],"steps":S,"ms":T[,"hold":true]}
//                                     each step delivered before the next;
//                                     hold: the button stays down until
// {"cmd":"release"}                   lets it go where the mouse is
// {"cmd":"wheel","x":X,"y":Y,"dy":D}
// {"cmd":"type","text":T}  {"cmd":"press","key":K}  {"cmd":"button","id":ID}
// {"cmd":"screenshot","path":P}       the whole page as a PNG file
// {"cmd":"close"}
const readline = require("readline");
const puppeteer = require("puppeteer-core");

const chrome = process.argv[2] || "/usr/bin/chromium";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let browser = null;
let page = null;

async function launch() {
  browser = await puppeteer.launch({
    executablePath: chrome,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run", "--mute-audio",
           // No name resolves: the browser reaches nothing but the
           // loopback addresses the test gives it.
           "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"],
  });
  page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 1000, deviceScaleFactor: 1 });
}

const shown = () => page.evaluate(() => Object.assign({}, window.qiro));

async function until(test, ms) {
  const end = Date.now() + ms;
  let s = await shown();
  while (!test(s) && Date.now() < end) {
    await sleep(20);
    s = await shown();
  }
  return s;
}

// The page position of a picture point on a canvas.
async function where(id, x, y) {
  return page.evaluate((id, x, y) => {
    const c = document.getElementById(id);
    const box = c.getBoundingClientRect();
    const q = window.qiro;
    const w = id === "screen" ? q.width : c.width, h = id === "screen" ? q.height : c.height;
    return { x: box.left + (x * box.width) / w, y: box.top + (y * box.height) / h };
  }, id, x, y);
}

async function pixels(id, points) {
  return page.evaluate((id, points) => {
    const c = document.getElementById(id);
    const q = window.qiro;
    // Picture points to canvas pixels (the second screen's points are its
    // own, read from its size as shown in the page).
    const sx = id === "screen" ? c.width / q.width : 1, sy = id === "screen" ? c.height / q.height : 1;
    const g = c.getContext("2d");
    return points.map(([x, y]) => {
      const d = g.getImageData(Math.floor(x * sx), Math.floor(y * sy), 1, 1).data;
      return [d[0], d[1], d[2], d[3]];
    });
  }, id, points);
}

// A digest of the canvas pixels in a rectangle of picture points: sums of
// coarse colours, so equal pictures give equal digests and JPEG noise
// between two copies of one picture rarely shows. The screen benchmarks
// use it too.
function signatureOf(page, rect) {
  return page.evaluate((r) => {
    const c = document.getElementById("screen");
    const s = c.width / window.qiro.width;
    const d = c.getContext("2d").getImageData(Math.floor(r[0] * s), Math.floor(r[1] * s),
                                             Math.floor(r[2] * s), Math.floor(r[3] * s)).data;
    let h = 0;
    for (let i = 0; i < d.length; i += 4)
      h = (h * 31 + (d[i] >> 5) * 64 + (d[i + 1] >> 5) * 8 + (d[i + 2] >> 5)) >>> 0;
    return h;
  }, rect);
}

async function run(c) {
  switch (c.cmd) {
    case "open":
      if (!browser) await launch();
      if (c.brokenVideo)
        await page.evaluateOnNewDocument(() => {
          MediaSource.prototype.addSourceBuffer = () => { throw new Error("no buffer for this stream"); };
        });
      await page.goto(c.url, { waitUntil: "load", timeout: 60000 });
      return { shown: await until((s) => s.seq > 0, 60000) };
    case "shown":
      return { shown: await shown() };
    case "waitPicture":
      return { shown: await until((s) => s.seq > c.after && s.version >= (c.version || 0), c.ms || 60000) };
    case "pixels":
      return { pixels: await pixels("screen", c.points) };
    case "tvPixels":
      return { pixels: await pixels("tvscreen", c.points) };
    case "signature":
      return { signature: await signatureOf(page, c.rect) };
    case "click": {
      const p = await where("screen", c.x, c.y);
      await page.mouse.click(p.x, p.y, { count: c.count || 1 });
      return {};
    }
    case "drag": {
      const a = await where("screen", c.from[0], c.from[1]);
      const b = await where("screen", c.to[0], c.to[1]);
      const steps = c.steps || 10;
      await page.mouse.move(a.x, a.y);
      await page.mouse.down();
      for (let i = 1; i <= steps; i++) {
        await sleep((c.ms || 300) / steps);
        const before = (await shown()).moves;
        await page.mouse.move(a.x + ((b.x - a.x) * i) / steps, a.y + ((b.y - a.y) * i) / steps);
        // A busy page folds the moves still waiting into the newest; each
        // step reaches the application before the next, as a person's
        // drag of this many steps does.
        await until((s) => s.moves > before && s.pending === 0, 10000);
      }
      if (!c.hold) await page.mouse.up();
      return {};
    }
    case "release":
      await page.mouse.up();
      return {};
    case "wheel": {
      const p = await where("screen", c.x, c.y);
      await page.mouse.move(p.x, p.y);
      await page.mouse.wheel({ deltaY: c.dy });
      return {};
    }
    case "type":
      await page.keyboard.type(c.text);
      return {};
    case "press":
      await page.keyboard.press(c.key);
      return {};
    case "button":
      await page.click("#" + c.id);
      return {};
    case "screenshot":
      await page.screenshot({ path: c.path, fullPage: true });
      return {};
    case "close":
      if (browser) await browser.close();
      browser = null;
      return {};
    default:
      throw new Error("unknown command " + c.cmd);
  }
}

async function main() {
  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) {
    if (!line.trim()) continue;
    let reply;
    try {
      reply = Object.assign({ ok: true }, await run(JSON.parse(line)));
    } catch (e) {
      reply = { ok: false, error: String(e) };
    }
    process.stdout.write(JSON.stringify(reply) + "\n");
  }
  if (browser) await browser.close();
}

module.exports = { signatureOf };

if (require.main === module) {
  main().catch((e) => {
    process.stdout.write(JSON.stringify({ ok: false, error: String(e) }) + "\n");
    process.exit(2);
  });
}
