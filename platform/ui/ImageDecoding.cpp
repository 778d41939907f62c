/*
 * Decodes pictures on one background queue and reports each result on the main run loop, with the
 * job shared by both steps so that its bytes and callbacks last.
 */
#include "ui/ImageDecoding.h"

#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"

namespace ui {

namespace {

fnd::DispatchQueue& decodingQueue()
{
    // Never destroyed: work may still be queued when the process ends.
    static auto* q = new fnd::DispatchQueue("picture decoding");
    return *q;
}

} // namespace

void decodeImageAsync(ImageDecodeJob job)
{
    auto shared = std::make_shared<ImageDecodeJob>(std::move(job));
    decodingQueue().async([shared] {
        std::string error;
        Image img = shared->bytes ? Image::fromData(*shared->bytes, shared->scale, &error) : Image();
        if (!shared->bytes)
            error = "no data";
        // Runs on the decoding queue, before done is posted; a failure skips it and reaches done
        // alone.
        if (!img.isNull() && shared->decoded)
            shared->decoded(img);
        fnd::RunLoop::main().post([shared, img, error] {
            if (shared->done)
                shared->done(img, error);
        });
    });
}

} // namespace ui
