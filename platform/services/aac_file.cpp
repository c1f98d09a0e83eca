/*
 * Writes PCM sound as AAC in an MPEG-4 container, reads such a file back to 16-bit PCM and tells
 * its length, through FFmpeg libraries opened at first use. media() loads them and may answer
 * nullptr; av() assumes it did not, so each public function passes a media() check, its own or the
 * one in openInput(), before other library calls. Writing runs from resampler to fifo to encoder
 * to muxer, reading from demuxer to decoder to format converter. Library objects sit in
 * unique_ptrs, so early returns release them.
 */
#include "platform/services/aac_file.h"

#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cstdio>
#include <memory>

#include "platform/foundation/files.h"
#include "platform/foundation/log.h"

namespace tavi {
namespace {

namespace aac_file {
constexpr const char* kTag = "aac";
}  // namespace aac_file

// The media libraries' functions used here, by library. The libraries and the sixty they bring with
// them are loaded at the first voice written or read, not with the program: they held about 12 MB of a
// window's memory, and most sessions play no voice.
#define TAVI_MEDIA_FUNCTIONS(X)                                                                            \
  X(util, av_strerror) X(util, av_log_set_level) X(util, av_dict_set) X(util, av_dict_free)                \
  X(util, av_channel_layout_default) X(util, av_channel_layout_copy) X(util, av_frame_alloc)               \
  X(util, av_frame_free) X(util, av_frame_unref) X(util, av_frame_get_buffer) X(util, av_audio_fifo_alloc) \
  X(util, av_audio_fifo_free) X(util, av_audio_fifo_write) X(util, av_audio_fifo_read)                     \
  X(util, av_audio_fifo_size) X(codec, avcodec_find_encoder) X(codec, avcodec_alloc_context3)              \
  X(codec, avcodec_free_context) X(codec, avcodec_open2) X(codec, avcodec_parameters_from_context)         \
  X(codec, avcodec_parameters_to_context) X(codec, avcodec_send_frame) X(codec, avcodec_receive_packet)    \
  X(codec, avcodec_send_packet) X(codec, avcodec_receive_frame) X(codec, av_packet_alloc)                  \
  X(codec, av_packet_free) X(codec, av_packet_unref) X(codec, av_packet_rescale_ts)                        \
  X(format, avformat_alloc_output_context2) X(format, avformat_free_context) X(format, avformat_new_stream) \
  X(format, avformat_write_header) X(format, av_interleaved_write_frame) X(format, av_write_trailer)       \
  X(format, avformat_open_input) X(format, avformat_close_input) X(format, avformat_find_stream_info)      \
  X(format, av_find_input_format) X(format, av_find_best_stream) X(format, av_read_frame)                  \
  X(format, avio_open) X(format, avio_closep) X(resample, swr_alloc_set_opts2) X(resample, swr_init)       \
  X(resample, swr_free) X(resample, swr_convert) X(resample, swr_get_out_samples)

// One pointer per listed function, under the same name. decltype only takes the type from the
// header and does not link the function, so a new library call needs its name in the list above.
struct MediaLibraries {
#define TAVI_MEDIA_POINTER(library, name) decltype(&::name) name = nullptr;
  TAVI_MEDIA_FUNCTIONS(TAVI_MEDIA_POINTER)
#undef TAVI_MEDIA_POINTER
};

// The libraries of the major versions the headers describe, loaded once; nullptr (logged once) when
// one of them or of their functions is missing.
const MediaLibraries* media() {
  // The initialiser of a function-local static runs once, even when threads arrive together, and
  // its result is kept: a failed load is remembered too and is not tried again.
  static const MediaLibraries* const loaded = []() -> const MediaLibraries* {
    struct Library {
      const char* soname;
      void* handle;
    };
    // The major version belongs in the name because the code below uses struct fields directly,
    // and their layout is only kept within one major version.
    Library util{"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), nullptr};
    Library codec{"libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), nullptr};
    Library format{"libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR), nullptr};
    Library resample{"libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR), nullptr};
    for (Library* library : {&util, &codec, &format, &resample}) {
      library->handle = dlopen(library->soname, RTLD_NOW | RTLD_LOCAL);
      if (!library->handle) {
        TAVI_LOG(Warning, aac_file::kTag, std::string("no media library: ") + dlerror());
        return nullptr;
      }
    }
    // Kept for the program's life, like libraries linked to it.
    static MediaLibraries functions;
#define TAVI_MEDIA_LOOKUP(library, name)                                                        \
  functions.name = reinterpret_cast<decltype(functions.name)>(dlsym(library.handle, #name));    \
  if (!functions.name) {                                                                        \
    TAVI_LOG(Warning, aac_file::kTag, std::string("no function ") + #name + " in " + library.soname); \
    return nullptr;                                                                             \
  }
    TAVI_MEDIA_FUNCTIONS(TAVI_MEDIA_LOOKUP)
#undef TAVI_MEDIA_LOOKUP
    // The libraries' own chatter goes to stderr; failures are logged here, once, with the file's name.
    functions.av_log_set_level(AV_LOG_FATAL);
    return &functions;
  }();
  return loaded;
}

// The loaded libraries, once media() answered.
const MediaLibraries& av() { return *media(); }

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av().av_strerror(code, text, sizeof text);
  return text;
}

// A unique_ptr calls its deleter only for a non-null pointer, and such a pointer exists only once
// the libraries are loaded, so av() is valid in these deleters.
struct CodecFree {
  void operator()(AVCodecContext* c) const { av().avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av().av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av().av_packet_free(&p); }
};
struct SwrFree {
  void operator()(SwrContext* s) const { av().swr_free(&s); }
};
struct FifoFree {
  void operator()(AVAudioFifo* f) const { av().av_audio_fifo_free(f); }
};
struct InputClose {
  void operator()(AVFormatContext* f) const { av().avformat_close_input(&f); }
};
struct OutputFree {
  void operator()(AVFormatContext* f) const {
    // avformat_free_context() does not close the file, so that is done first. pb is null when
    // writing stopped before avio_open().
    if (f->pb) av().avio_closep(&f->pb);
    av().avformat_free_context(f);
  }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoFree>;
using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputFree>;

bool fail(const std::string& path, const std::string& why) {
  TAVI_LOG(Warning, aac_file::kTag, path + ": " + why);
  return false;
}

// Sends `frame` (nullptr: the end) to the encoder and writes what comes out.
bool encodeAndWrite(AVCodecContext* encoder, AVFormatContext* output, AVStream* stream, AVFrame* frame) {
  if (av().avcodec_send_frame(encoder, frame) < 0) return false;
  PacketPtr packet(av().av_packet_alloc());
  for (;;) {
    // One frame in can give no packet or several, so packets are taken until the encoder wants
    // more input (EAGAIN) or, after the nullptr frame, has given everything (EOF). Both are normal
    // ends.
    const int got = av().avcodec_receive_packet(encoder, packet.get());
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) return false;
    // The muxer may have changed the stream's time base in avformat_write_header(), so packet
    // times are converted from the encoder's.
    av().av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
    packet->stream_index = stream->index;
    // The muxer takes over the packet's data and leaves the packet blank, so the next round can
    // use it without an unref.
    if (av().av_interleaved_write_frame(output, packet.get()) < 0) return false;
  }
}

// Expects arguments already checked by writeAacFile(), which also removes what a failure leaves
// behind. The file is closed when output goes out of scope, before that removal.
bool writeFile(const std::string& path, const PcmAudio& pcm, const AacSettings& settings) {
  const AVCodec* codec = av().avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) return fail(path, "no AAC encoder");
  AVFormatContext* rawOutput = nullptr;
  // The container is named, not guessed from the name: owners call these files ".aac".
  if (av().avformat_alloc_output_context2(&rawOutput, nullptr, "mp4", path.c_str()) < 0 || !rawOutput) {
    return fail(path, "no MPEG-4 muxer");
  }
  OutputPtr output(rawOutput);
  CodecPtr encoder(av().avcodec_alloc_context3(codec));
  encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
  encoder->sample_rate = settings.sampleRate;
  encoder->bit_rate = settings.bitRate;
  av().av_channel_layout_default(&encoder->ch_layout, settings.channels);
  encoder->time_base = AVRational{1, settings.sampleRate};
  // Such a container keeps the codec's setup data in its header, not in the packets. The flag has
  // to be set before avcodec_open2(), which produces that data; avcodec_parameters_from_context()
  // then copies it to the stream.
  if (output->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (int e = av().avcodec_open2(encoder.get(), codec, nullptr); e < 0) return fail(path, "encoder: " + avError(e));
  AVStream* stream = av().avformat_new_stream(output.get(), nullptr);
  if (!stream || av().avcodec_parameters_from_context(stream->codecpar, encoder.get()) < 0) {
    return fail(path, "no stream");
  }
  stream->time_base = encoder->time_base;
  if (int e = av().avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE); e < 0) return fail(path, avError(e));
  if (int e = av().avformat_write_header(output.get(), nullptr); e < 0) return fail(path, avError(e));

  AVChannelLayout inLayout;
  av().av_channel_layout_default(&inLayout, pcm.channels);
  SwrContext* rawSwr = nullptr;
  // Changes rate, sample format and channel count in one step: 16-bit stereo at 48000 can become
  // planar float mono at 16000. Both layouts are the library's defaults for their channel counts.
  if (av().swr_alloc_set_opts2(&rawSwr, &encoder->ch_layout, encoder->sample_fmt, encoder->sample_rate, &inLayout,
                               AV_SAMPLE_FMT_S16, pcm.sampleRate, 0, nullptr) < 0 ||
      av().swr_init(rawSwr) < 0) {
    av().swr_free(&rawSwr);
    return fail(path, "no resampler");
  }
  SwrPtr swr(rawSwr);
  // The encoder takes frames of a fixed size while the resampler gives other lengths; the fifo
  // evens this out. The size given is only a start, since av_audio_fifo_write() grows it: the
  // whole converted sound is held here before encoding begins.
  FifoPtr fifo(av().av_audio_fifo_alloc(encoder->sample_fmt, encoder->ch_layout.nb_channels, encoder->frame_size * 2));

  // Converts in pieces of a second of input, and the resampler's tail at the end.
  const size_t frames = pcm.frames();
  const size_t piece = static_cast<size_t>(pcm.sampleRate);
  // With 20000 frames at 8000 a second the rounds start at 0, 8000 and 16000 and take 8000, 8000
  // and 4000 frames. At 24000 last is true, and that round passes no input, which makes
  // swr_convert() give out what it still holds.
  for (size_t at = 0;; at += piece) {
    const bool last = at >= frames;
    const int inCount = last ? 0 : static_cast<int>(std::min(piece, frames - at));
    const int outCapacity = av().swr_get_out_samples(swr.get(), inCount) + 16;
    FramePtr converted(av().av_frame_alloc());
    converted->format = encoder->sample_fmt;
    converted->sample_rate = encoder->sample_rate;
    av().av_channel_layout_copy(&converted->ch_layout, &encoder->ch_layout);
    converted->nb_samples = outCapacity;
    if (av().av_frame_get_buffer(converted.get(), 0) < 0) return fail(path, "out of memory");
    const uint8_t* in = last ? nullptr : reinterpret_cast<const uint8_t*>(pcm.samples.data() + at * pcm.channels);
    const int made = av().swr_convert(swr.get(), converted->data, outCapacity, last ? nullptr : &in, inCount);
    if (made < 0) return fail(path, "resampling failed");
    if (made > 0 && av().av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(converted->data), made) < made) {
      return fail(path, "out of memory");
    }
    if (last) break;
  }

  int64_t pts = 0;
  while (av().av_audio_fifo_size(fifo.get()) > 0) {
    // With a frame size of 1024, 2500 samples give frames of 1024, 1024 and 452 with pts 0, 1024
    // and 2048, as the time base is one sample. Only the last frame may be short, so the fifo has
    // to hold everything before this loop starts.
    const int count = std::min(av().av_audio_fifo_size(fifo.get()), encoder->frame_size);
    FramePtr frame(av().av_frame_alloc());
    frame->format = encoder->sample_fmt;
    frame->sample_rate = encoder->sample_rate;
    av().av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
    frame->nb_samples = count;
    if (av().av_frame_get_buffer(frame.get(), 0) < 0) return fail(path, "out of memory");
    if (av().av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(frame->data), count) < count) {
      return fail(path, "fifo");
    }
    frame->pts = pts;
    pts += count;
    if (!encodeAndWrite(encoder.get(), output.get(), stream, frame.get())) return fail(path, "encoding failed");
  }
  // The encoder holds frames back; without this end signal the last of the sound would be missing.
  // It has to come before the trailer, which completes the file's index.
  if (!encodeAndWrite(encoder.get(), output.get(), stream, nullptr)) return fail(path, "encoding failed");
  if (int e = av().av_write_trailer(output.get()); e < 0) return fail(path, avError(e));
  return true;
}

// Opens `url` as an MPEG-4 container through the protocols named; nullptr when that fails.
InputPtr openInput(const std::string& url, const char* protocols) {
  if (!media()) return nullptr;
  AVDictionary* options = nullptr;
  av().av_dict_set(&options, "format_whitelist", "mov,mp4,m4a,3gp,3g2,mj2", 0);
  av().av_dict_set(&options, "codec_whitelist", "aac", 0);
  av().av_dict_set(&options, "protocol_whitelist", protocols, 0);
  // In microseconds, so a stalled network read gives up after 5 seconds.
  av().av_dict_set(&options, "rw_timeout", "5000000", 0);
  AVFormatContext* raw = nullptr;
  // On failure the library frees the context itself, so raw needs no cleanup. Options it did not
  // use stay in the dictionary, which is freed either way.
  const int e = av().avformat_open_input(&raw, url.c_str(), av().av_find_input_format("mp4"), &options);
  av().av_dict_free(&options);
  if (e < 0) return nullptr;
  InputPtr input(raw);
  if (av().avformat_find_stream_info(input.get(), nullptr) < 0) return nullptr;
  return input;
}

}  // namespace

bool writeAacFile(const std::string& path, const PcmAudio& pcm, const AacSettings& settings) {
  // A rate of zero would keep the conversion loop in writeFile() from advancing, as it steps by
  // one second of frames. The remainder test refuses half frames, such as 5 samples for 2
  // channels.
  if (pcm.sampleRate <= 0 || pcm.channels < 1 || pcm.channels > 2 || pcm.samples.empty() ||
      pcm.samples.size() % static_cast<size_t>(pcm.channels) != 0) {
    return fail(path, "no sound to write");
  }
  if (settings.sampleRate <= 0 || settings.channels < 1 || settings.channels > 2 || settings.bitRate <= 0) {
    return fail(path, "bad settings");
  }
  if (!media()) return fail(path, "no media libraries");
  if (writeFile(path, pcm, settings)) return true;
  if (fileExists(path) && !removeItem(path)) TAVI_LOG(Warning, aac_file::kTag, path + ": a broken file stays");
  return false;
}

std::optional<PcmAudio> readAacFile(const std::string& path) {
  InputPtr input = openInput(path, "file");
  if (!input) return std::nullopt;
  const AVCodec* codec = nullptr;
  const int index = av().av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (index < 0 || !codec || codec->id != AV_CODEC_ID_AAC) return std::nullopt;
  CodecPtr decoder(av().avcodec_alloc_context3(codec));
  if (av().avcodec_parameters_to_context(decoder.get(), input->streams[index]->codecpar) < 0 ||
      av().avcodec_open2(decoder.get(), codec, nullptr) < 0) {
    return std::nullopt;
  }
  PcmAudio pcm;
  pcm.sampleRate = decoder->sample_rate;
  pcm.channels = decoder->ch_layout.nb_channels;
  if (pcm.sampleRate <= 0 || pcm.channels <= 0 || pcm.channels > 8) return std::nullopt;
  SwrContext* rawSwr = nullptr;
  // Rate and layout stay as they are; only the decoder's sample format changes, to interleaved
  // 16-bit. A frame's output therefore needs no more samples than its input, and drain() can size
  // the space from nb_samples.
  if (av().swr_alloc_set_opts2(&rawSwr, &decoder->ch_layout, AV_SAMPLE_FMT_S16, decoder->sample_rate,
                               &decoder->ch_layout, decoder->sample_fmt, decoder->sample_rate, 0, nullptr) < 0 ||
      av().swr_init(rawSwr) < 0) {
    av().swr_free(&rawSwr);
    return std::nullopt;
  }
  SwrPtr swr(rawSwr);
  PacketPtr packet(av().av_packet_alloc());
  FramePtr frame(av().av_frame_alloc());
  auto drain = [&]() -> bool {
    for (;;) {
      const int got = av().avcodec_receive_frame(decoder.get(), frame.get());
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
      if (got < 0) return false;
      const size_t at = pcm.samples.size();
      // Makes room before taking the pointer, since resize() may move the data; afterwards the
      // size is cut to what was made. A stereo frame of 1024 samples adds 2048 values.
      pcm.samples.resize(at + static_cast<size_t>(frame->nb_samples) * pcm.channels);
      uint8_t* out = reinterpret_cast<uint8_t*>(pcm.samples.data() + at);
      const int made = av().swr_convert(swr.get(), &out, frame->nb_samples,
                                        const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
      if (made < 0) return false;
      pcm.samples.resize(at + static_cast<size_t>(made) * pcm.channels);
      av().av_frame_unref(frame.get());
    }
  };
  while (av().av_read_frame(input.get(), packet.get()) >= 0) {
    const bool ours = packet->stream_index == index;
    // Packets of other streams are skipped. Draining after each packet keeps the decoder ready for
    // the next one, so a refused packet counts as a failure.
    const bool sent = !ours || av().avcodec_send_packet(decoder.get(), packet.get()) >= 0;
    av().av_packet_unref(packet.get());
    if (!sent || !drain()) return std::nullopt;
  }
  // A null packet signals the end and brings out the frames the decoder still holds.
  if (av().avcodec_send_packet(decoder.get(), nullptr) < 0 || !drain()) return std::nullopt;
  return pcm;
}

double aacFileDuration(const std::string& path) {
  const bool remote = path.rfind("http://", 0) == 0;
  InputPtr input = openInput(path, remote ? "http,tcp" : "file");
  // The library marks an unknown duration with a negative value, so it gives 0 like a failed open.
  // Otherwise 2500000 becomes 2.5, as AV_TIME_BASE is a million ticks a second.
  if (!input || input->duration <= 0) return 0;
  return static_cast<double>(input->duration) / AV_TIME_BASE;
}

}  // namespace tavi
