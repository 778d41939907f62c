-- The database the application ships: favourites, the three play
-- histories, search history and programme reminders. The code inserts rows
-- by these column names and, where it names none, in this column order.
-- Durations are decimal texts; addDate is seconds since 1970 as a double.
CREATE TABLE fav (
  contId INTEGER PRIMARY KEY,
  favType INTEGER,
  channelId TEXT,
  zhiboIconImgUrl TEXT,
  p2pUrl TEXT,
  playUrl TEXT,
  title TEXT,
  thumbUrl TEXT,
  shareUrl TEXT,
  extra TEXT,
  dianboShowModel INTEGER,
  dianboTJUrl TEXT,
  pindaoUrl TEXT,
  dianboCatCid TEXT,
  vsetPageid TEXT,
  columnSo INTEGER,
  titleLinesCount INTEGER
);

CREATE TABLE history (
  videoId TEXT,
  title TEXT,
  playDuration TEXT,
  totalDuration TEXT,
  shareUrl TEXT,
  playRequestUrl TEXT,
  dianboTJUrl TEXT,
  dianboShowModel INTEGER,
  dianboCatCid TEXT,
  dianboSetId TEXT,
  vsetPageid TEXT,
  columnSo INTEGER
);

CREATE TABLE video_history (
  videoId TEXT,
  title TEXT,
  playDuration TEXT,
  totalDuration TEXT,
  shareUrl TEXT,
  playRequestUrl TEXT,
  dianboTJUrl TEXT,
  dianboShowModel INTEGER,
  dianboCatCid TEXT,
  dianboSetId TEXT,
  vsetPageid TEXT,
  columnSo INTEGER
);

CREATE TABLE zhibo_history (
  channelId TEXT,
  p2pUrl TEXT,
  zhiboLiveUrl TEXT,
  channelName TEXT,
  pindaoUrl TEXT,
  zhiboShareUrl TEXT,
  saveTime INTEGER
);

CREATE TABLE search (
  keyword TEXT,
  addDate REAL,
  type INTEGER
);

CREATE TABLE torder (
  orderId TEXT,
  channelId TEXT,
  channelName TEXT,
  liveTitle TEXT,
  p2pUrl TEXT,
  url TEXT,
  shareUrl TEXT,
  playBackUrl TEXT,
  showTime TEXT,
  endTime TEXT
);
