// Frame codec cost: decoding a MOUSE_MOVE frame from an evbuffer and encoding an AUTHORIZE response,
// against the bare evbuffer round trip every received frame pays anyway.
#include "protocol/zu_event.h"
#include "protocol/zu_event_params.h"

#include <benchmark/benchmark.h>
#include <event2/buffer.h>

#include <cstdlib>
#include <memory>

namespace {

// The 19-byte MOUSE_MOVE of uid 3, index 42, moving 150 and -250.
constexpr unsigned char mouse_move[] = {0x00, 0x00, 0x00, 0x0f, 0x00, 0x00, 0x00, 0x05, 0x94, 0x03,
                                        0x01, 0x01, 0x2a, 0x92, 0xcc, 0x96, 0xd1, 0xff, 0x06};

using unique_evbuffer = std::unique_ptr<evbuffer, decltype(&evbuffer_free)>;

void evbuffer_round_trip(benchmark::State &state)
{
    unique_evbuffer buffer(evbuffer_new(), evbuffer_free);
    for (auto _ : state) {
        // Each pass adds the 19 bytes, makes them contiguous and drains them all, so the buffer is
        // empty again before the next pass and never grows.
        evbuffer_add(buffer.get(), mouse_move, sizeof mouse_move);
        benchmark::DoNotOptimize(evbuffer_pullup(buffer.get(), sizeof mouse_move));
        evbuffer_drain(buffer.get(), sizeof mouse_move);
    }
}
BENCHMARK(evbuffer_round_trip);

void decode_mouse_move(benchmark::State &state)
{
    unique_evbuffer buffer(evbuffer_new(), evbuffer_free);
    for (auto _ : state) {
        evbuffer_add(buffer.get(), mouse_move, sizeof mouse_move);
        zu_package_sizes sizes{};
        // The sizes are read while the frame is still whole, before the first 8 bytes are drained
        // and parsing starts past them.
        zu_get_package_size(buffer.get(), &sizes);
        evbuffer_drain(buffer.get(), 8);
        zu_event event{};
        // A nonzero result ends the run with an error, so a failed decode is not reported as a
        // fast one.
        if (zu_parse_event(buffer.get(), &event, &sizes) != 0) {
            state.SkipWithError("MOUSE_MOVE did not decode");
            break;
        }
        benchmark::DoNotOptimize(event.params);
        // The decoded parameters are freed on every pass, so memory use stays flat across
        // iterations.
        zu_free_event_param(&event);
    }
}
BENCHMARK(decode_mouse_move);

void encode_authorize_response(benchmark::State &state)
{
    char macs[] = "02:42:ac:11:00:02,3c:22:fb:12:34:56";
    zu_authorize_response response{true, 2, 17, 45102, 45103, macs, 2.0F, 3};
    const zu_event event{AUTHORIZE, ZU_KIND_RESPONSE, 1, 17, &response, sizeof response};
    for (auto _ : state) {
        char *frame = nullptr;
        // A negative result means the encode failed. Otherwise each frame is allocated per pass
        // and released with free right after.
        if (zu_serialize_event(&event, &frame) < 0) {
            state.SkipWithError("AUTHORIZE response did not encode");
            break;
        }
        benchmark::DoNotOptimize(frame);
        free(frame);
    }
}
BENCHMARK(encode_authorize_response);

} // namespace

BENCHMARK_MAIN();
