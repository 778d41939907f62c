#pragma once
// The FLV stream of a channel ("LiveStream.flv" requests): the module's job
// that converts the channel's segments to FLV and streams them to the
// request's connection.
struct ExeParam;

// Answers like a module job: the output (if any) in the record.
int DoTS2Flv(ExeParam* p);
