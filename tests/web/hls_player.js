// Plays a live HLS playlist with hls.js in headless Chromium and reports
// what happened as one JSON line; exits 0 when the video played with its
// time advancing over the watch time, or (when this browser has no H.264 /
// AAC decoder) when hls.js loaded, parsed the playlist and fetched segments.
//
//   node hls_player.js PAGE_URL PLAYLIST_URL [WATCH_SECONDS] [CHROMIUM]
const puppeteer = require("puppeteer-core");

const [pageUrl, playlist, watchArg, chromeArg] = process.argv.slice(2);
const watchMs = 1000 * Number(watchArg || 20);
const chrome = chromeArg || "/usr/bin/chromium";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function main() {
  const report = { codecOk: false, played: false, startTime: null, endTime: null };
  const browser = await puppeteer.launch({
    executablePath: chrome,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--autoplay-policy=no-user-gesture-required",
           "--no-first-run", "--mute-audio",
           // No name resolves: the browser reaches nothing but the
           // loopback addresses the test gives it.
           "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"],
  });
  try {
    const page = await browser.newPage();
    await page.goto(pageUrl + "#" + encodeURIComponent(playlist), { waitUntil: "load", timeout: 60000 });
    const state = () => page.evaluate(() => Object.assign({}, window.qiro,
      { currentTime: document.getElementById("v").currentTime, paused: document.getElementById("v").paused }));
    // Up to 90 s for playback to begin (or, without a decoder, for
    // segments to arrive).
    let s = await state();
    for (let i = 0; i < 900 && !(s.playing && s.currentTime > 0) && !(!s.codecOk && s.fragments >= 2); i++) {
      await sleep(100);
      s = await state();
    }
    Object.assign(report, s);
    if (s.codecOk && s.playing) {
      report.startTime = s.currentTime;
      await sleep(watchMs);
      const e = await state();
      Object.assign(report, e);
      report.endTime = e.currentTime;
      report.played = !e.paused && e.currentTime - report.startTime >= watchMs / 1000 / 2;
    }
  } finally {
    await browser.close();
  }
  console.log(JSON.stringify(report));
  const fallback = !report.codecOk && report.hlsLoaded && report.parsed && report.fragments >= 2;
  if (!report.codecOk)
    console.log("NOTE this browser has no H.264/AAC decoder for media source extensions");
  process.exit(report.played || fallback ? 0 : 1);
}

main().catch((e) => {
  console.log(JSON.stringify({ error: String(e) }));
  process.exit(2);
});
