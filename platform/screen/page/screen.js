// The phone's screen: shows the latest pictures the application drew and
// sends a person's clicks, drags, wheel turns and typing back as touches
// and keys. Nothing here can ask the application for anything else.
"use strict";
(function () {
  const screen = document.getElementById("screen");
  const device = document.getElementById("device");
  const tvbox = document.getElementById("tvbox");
  const tvscreen = document.getElementById("tvscreen");
  const keys = document.getElementById("keys");
  const buttons = {
    rotate: document.getElementById("rotate"),
    home: document.getElementById("home"),
    tv: document.getElementById("tv"),
  };
  const statusLine = document.getElementById("status");
  const video = document.getElementById("video");

  // What the page shows, for a person's curiosity and for tests.
  const shown = (window.qiro = {
    run: "", runs: 0, version: 0, seq: 0, externalSeq: 0, width: 320, height: 568, pictures: 0,
    background: false, turns: 0, externalConnected: false, typing: false, sent: 0, errors: 0,
    // Pointer moves taken while the button is down; input events not yet
    // delivered (queued or on their way).
    moves: 0, pending: 0, videoFallbacks: 0,
  });

  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

  // ---- the video: the page plays the stream the phone's video view shows,
  // under the picture, which then leaves that view clear. Asked not to
  // (?video=0), or unable to, it gets the video in the pictures.
  let playsVideo = new URLSearchParams(location.search).get("video") !== "0" && !!window.MediaSource;
  let hls = null, hlsSrc = "";
  let hlsLoading = null, lastVideo = null;
  let stateWait = null; // the state request waiting now, to end on a fallback
  const videoMode = () => "video=" + (playsVideo ? "1" : "0");
  for (const [name, read] of Object.entries({
    videoPlays: () => playsVideo,
    videoShown: () => !video.hidden,
    videoPaused: () => video.paused,
    videoTime: () => video.currentTime,
    videoFrames: () => (video.getVideoPlaybackQuality ? video.getVideoPlaybackQuality().totalVideoFrames : 0),
    // The video's box on the phone's screen, in picture points.
    videoBox: () => {
      const c = screen.getBoundingClientRect(), v = video.getBoundingClientRect();
      const sx = shown.width / c.width, sy = shown.height / c.height;
      return [(v.left - c.left) * sx, (v.top - c.top) * sy, v.width * sx, v.height * sy];
    },
  }))
    Object.defineProperty(shown, name, { get: read, enumerable: true });

  // Errors that say this browser cannot play the stream at all; and how
  // long a stream may take to show its first picture.
  const unplayable = ["bufferAddCodecError", "bufferIncompatibleCodecsError", "manifestIncompatibleCodecsError"];
  const firstPictureMs = 30000;
  let loadedAt = 0;

  function stopVideo() {
    if (hls) hls.destroy();
    hls = null;
    hlsSrc = "";
    loadedAt = 0;
    video.hidden = true;
    video.removeAttribute("src");
  }

  // The stream cannot play here: the pictures carry the video from now on.
  function fallBack() {
    if (!playsVideo) return;
    playsVideo = false;
    shown.videoFallbacks++;
    stopVideo();
    if (stateWait) stateWait.abort();
  }

  // A stream that never shows a picture here is as good as unplayable.
  setInterval(() => {
    if (loadedAt && video.currentTime === 0 && performance.now() - loadedAt > firstPictureMs) fallBack();
    if (video.currentTime > 0) loadedAt = 0;
  }, 1000);

  // The player's script comes only once a video is to play (most screens
  // have none); a browser it cannot serve gets the video in the pictures.
  function loadHls() {
    if (!hlsLoading)
      hlsLoading = new Promise((resolve) => {
        const s = document.createElement("script");
        s.src = "hls.light.min.js";
        s.onload = () => resolve(!!window.Hls && window.Hls.isSupported());
        s.onerror = () => resolve(false);
        document.head.appendChild(s);
      });
    return hlsLoading;
  }

  function showVideo(v) {
    lastVideo = v;
    if (!playsVideo || !v || !v.left) return stopVideo();
    if (!window.Hls) {
      loadHls().then((ok) => (ok ? showVideo(lastVideo) : fallBack()));
      return;
    }
    if (hlsSrc !== v.src) {
      stopVideo();
      hlsSrc = v.src;
      hls = new window.Hls({ enableWorker: false, startPosition: v.onDemand ? v.time : -1 });
      hls.on(window.Hls.Events.ERROR, (event, data) => {
        if (data.fatal || unplayable.includes(data.details)) fallBack();
      });
      hls.loadSource(v.src);
      hls.attachMedia(video);
      loadedAt = performance.now();
    } else if (v.onDemand && Math.abs(video.currentTime - v.time) > 2) {
      video.currentTime = v.time;
    }
    video.style.width = v.width + "px";
    video.style.height = v.height + "px";
    video.style.objectFit = v.fit;
    video.style.transform = "matrix(" + v.matrix.join(",") + ")";
    video.hidden = false;
    // Only a stream that should play is waited for.
    if (!v.playing && loadedAt) loadedAt = performance.now();
    if (v.playing && video.paused) video.play().catch(() => {});
    if (!v.playing && !video.paused) video.pause();
  }

  // ---- pictures
  // The newest picture onto the canvas. `have`: the picture of the run the
  // page follows that the canvas shows now (0: none); the server may then
  // send only the part changed since, with where it lies. A server of
  // another run sends the whole picture.
  async function loadPicture(which, canvas, have) {
    const ask = "?" + videoMode() + (have ? "&after=" + have + "&run=" + encodeURIComponent(shown.run) : "");
    const r = await fetch("picture/" + which + ask, { cache: "no-store" });
    if (!r.ok) return null;
    const seq = Number(r.headers.get("X-Qiro-Seq"));
    const w = Number(r.headers.get("X-Qiro-Width"));
    const h = Number(r.headers.get("X-Qiro-Height"));
    const part = (r.headers.get("X-Qiro-Part") || "").split(",").map(Number);
    const bitmap = await createImageBitmap(await r.blob());
    // A picture may be clear where the video shows: what it replaces goes
    // first, or the old pixels would show through.
    if (part.length === 4 && part.every(Number.isFinite)) {
      const g = canvas.getContext("2d");
      g.clearRect(part[0], part[1], bitmap.width, bitmap.height);
      g.drawImage(bitmap, part[0], part[1]);
    } else {
      if (canvas.width !== bitmap.width || canvas.height !== bitmap.height) {
        canvas.width = bitmap.width;
        canvas.height = bitmap.height;
      }
      const g = canvas.getContext("2d");
      g.clearRect(0, 0, canvas.width, canvas.height);
      g.drawImage(bitmap, 0, 0);
    }
    bitmap.close();
    return { seq: seq, w: w, h: h };
  }

  function showStatus(s) {
    shown.background = s.background;
    shown.turns = s.turns;
    shown.externalConnected = s.external.connected;
    shown.typing = s.typing;
    buttons.rotate.textContent = s.turns === 0 ? "Turn the phone" : "Turn it upright";
    buttons.home.textContent = s.background ? "Back to Qiro" : "Home";
    buttons.tv.textContent = s.external.connected ? "Unplug the TV" : "Plug in a TV";
    tvbox.hidden = !s.external.connected;
    statusLine.textContent = s.background ? "Qiro is in the background." :
      s.typing ? "A text field is chosen: type on this computer's keyboard." : "";
  }

  async function follow() {
    for (;;) {
      try {
        const run = shown.run ? "&run=" + encodeURIComponent(shown.run) : "";
        // A wait lasts 15 s at the server; one that never ends (its
        // connection died with the application) is given up.
        const giveUp = (stateWait = new AbortController());
        const timer = setTimeout(() => giveUp.abort(), 30000);
        const mode = playsVideo;
        let s;
        try {
          const r = await fetch("state?after=" + shown.version + run + "&" + videoMode(),
                                { cache: "no-store", signal: giveUp.signal });
          if (!r.ok) throw new Error("state " + r.status);
          s = await r.json();
        } catch (e) {
          // Ended for a fallback: asked again at once, wanting the video's pixels.
          if (mode !== playsVideo) continue;
          throw e;
        } finally {
          clearTimeout(timer);
          stateWait = null;
        }
        if (s.run !== shown.run) {
          // The application started again: its numbers count anew and
          // nothing on the canvas is its own, so its whole picture comes.
          shown.run = s.run;
          shown.runs++;
          shown.seq = 0;
          shown.externalSeq = 0;
        } else if (s.version === shown.version) {
          // The same state again means the server let a wait go early
          // (many pages watch): ask again a little later.
          await sleep(500);
        }
        shown.version = s.version;
        showStatus(s);
        showVideo(s.video);
        if (s.main.seq && s.main.seq !== shown.seq) {
          const p = await loadPicture("main", screen, shown.seq);
          if (p) {
            shown.seq = p.seq;
            shown.width = p.w;
            shown.height = p.h;
            shown.pictures++;
            screen.style.width = p.w + "px";
            screen.style.height = p.h + "px";
            device.className = p.w > p.h ? "landscape" : "";
          }
        }
        if (s.external.connected && s.external.seq && s.external.seq !== shown.externalSeq) {
          const p = await loadPicture("external", tvscreen, shown.externalSeq);
          if (p) shown.externalSeq = p.seq;
        }
        if (!s.external.connected) shown.externalSeq = 0;
      } catch (e) {
        shown.errors++;
        statusLine.textContent = "The application does not answer; trying again.";
        await sleep(1000);
      }
    }
  }

  // ---- input: one batch in flight at a time, so events arrive in order
  const queue = [];
  let sending = false;
  let inFlight = 0;

  function send(event) {
    const last = queue[queue.length - 1];
    // Moves still waiting are replaced by the newest: the application sees
    // the finger where it is now, at the time it gets there.
    if (last && last.type === "touch" && last.phase === "move" && event.type === "touch" && event.phase === "move")
      queue[queue.length - 1] = event;
    else
      queue.push(event);
    shown.pending = queue.length + inFlight;
    if (!sending) flush();
  }

  async function flush() {
    sending = true;
    while (queue.length) {
      const batch = queue.splice(0, 200);
      inFlight = batch.length;
      shown.pending = queue.length + inFlight;
      try {
        const r = await fetch("input", {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({ events: batch }),
        });
        if (!r.ok) shown.errors++;
        shown.sent += batch.length;
      } catch (e) {
        shown.errors++;
      }
    }
    sending = false;
    inFlight = 0;
    shown.pending = 0;
  }

  // A pointer position in picture points.
  function at(e) {
    const box = screen.getBoundingClientRect();
    return {
      x: ((e.clientX - box.left) * shown.width) / box.width,
      y: ((e.clientY - box.top) * shown.height) / box.height,
    };
  }

  let down = false;
  screen.addEventListener("pointerdown", (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    screen.setPointerCapture(e.pointerId);
    down = true;
    const p = at(e);
    send({ type: "touch", phase: "down", x: p.x, y: p.y });
  });
  screen.addEventListener("pointermove", (e) => {
    if (!down) return;
    shown.moves++;
    const p = at(e);
    send({ type: "touch", phase: "move", x: p.x, y: p.y });
  });
  screen.addEventListener("pointerup", (e) => {
    if (!down) return;
    down = false;
    const p = at(e);
    send({ type: "touch", phase: "up", x: p.x, y: p.y });
    keys.focus({ preventScroll: true });
  });
  screen.addEventListener("pointercancel", (e) => {
    if (!down) return;
    down = false;
    const p = at(e);
    send({ type: "touch", phase: "cancel", x: p.x, y: p.y });
  });
  screen.addEventListener("wheel", (e) => {
    e.preventDefault();
    const unit = e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? shown.height : 1;
    const p = at(e);
    send({ type: "wheel", x: p.x, y: p.y, dx: e.deltaX * unit, dy: e.deltaY * unit });
  }, { passive: false });

  // ---- typing: a hidden text area takes the keys (and what an input
  // method composes) and hands them on as text.
  function sendText(text) {
    text = text.replace(/[\u0000-\u001f\u007f]/g, "");
    const chars = Array.from(text);
    for (let i = 0; i < chars.length; i += 200)
      send({ type: "text", text: chars.slice(i, i + 200).join("") });
  }
  keys.addEventListener("keydown", (e) => {
    if (e.isComposing) return;
    if (e.key === "Backspace" || e.key === "Enter") {
      e.preventDefault();
      send({ type: "key", key: e.key });
    }
  });
  keys.addEventListener("input", (e) => {
    if (e.isComposing) return;
    const text = keys.value;
    keys.value = "";
    if (text) sendText(text);
  });
  keys.addEventListener("compositionend", () => {
    const text = keys.value;
    keys.value = "";
    if (text) sendText(text);
  });

  // ---- the device's own buttons (the keys go back to the phone after)
  function press(event) {
    send(event);
    keys.focus({ preventScroll: true });
  }
  buttons.rotate.addEventListener("click", () =>
    press({ type: "rotate", to: shown.turns === 0 ? "landscape-left" : "portrait" }));
  buttons.home.addEventListener("click", () =>
    press({ type: "app", to: shown.background ? "foreground" : "background" }));
  buttons.tv.addEventListener("click", () =>
    press({ type: "screen", to: shown.externalConnected ? "unplug" : "plug" }));

  follow();
})();
