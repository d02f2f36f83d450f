/*
 * Runs one TLS client connection as a chain of asio callbacks on a single thread. Start launches
 * that thread, and Connect leads through resolving, the TCP connection and Handshake to two
 * independent loops: Read, which feeds the frame reader and calls onFrame, and Write, which
 * empties the outbox. Once the thread runs, the state in Impl is touched only there, which is why
 * Send and Close post their work instead of doing it directly. A failure at any step ends in Fail,
 * after which the object stays finished and a new one is needed to connect again.
 */
#include "platform/backendwire/backend_connection.h"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <deque>
#include <thread>

#include "platform/backendwire/frame_codec.h"

namespace rs::backendwire {

using asio::ip::tcp;

// Handlers hold the plain pointer: the connection stops the context and joins its thread before the state
// goes, so no handler outlives it.
struct BackendConnection::Impl {
    Impl(ConnectionOptions o, FrameHandler f, StateHandler s)
        : options(std::move(o)), onFrame(std::move(f)), onState(std::move(s)) {}

    void Connect() {
        asio::error_code ec;
        if (options.caFile.empty()) {
            tls.set_default_verify_paths(ec);
        } else {
            tls.load_verify_file(options.caFile, ec);
        }
        if (ec) {
            Fail("cannot load the certificate authority: " + ec.message());
            return;
        }
        tls.set_verify_mode(asio::ssl::verify_peer);
        stream = std::make_unique<asio::ssl::stream<tcp::socket>>(io, tls);
        stream->set_verify_callback(asio::ssl::host_name_verification(options.host));
        // Server name indication for a host name (not for an address).
        asio::ip::make_address(options.host, ec);
        if (ec) SSL_set_tlsext_host_name(stream->native_handle(), options.host.c_str());
        // One limit covers resolving, connecting and the handshake together. The test of `up` is
        // needed because the timer may already have expired, with its handler queued, when the
        // handshake succeeds and cancels it.
        timer.expires_after(std::chrono::milliseconds(options.connectTimeoutMs));
        Impl* self = this;
        timer.async_wait([self](const asio::error_code& e) {
            if (!e && !self->up) self->Fail("no connection within the time limit");
        });
        resolver.async_resolve(options.host, std::to_string(options.port),
                               [self](const asio::error_code& e, tcp::resolver::results_type results) {
                                   // An operation cancelled by Shutdown also arrives here; Fail
                                   // then returns at once because `done` is set, so the chain
                                   // simply ends.
                                   if (e || self->done)
                                       return self->Fail("cannot resolve the host: " + e.message());
                                   asio::async_connect(
                                       self->stream->lowest_layer(), results,
                                       [self](const asio::error_code& e2, const tcp::endpoint&) {
                                           if (e2 || self->done)
                                               return self->Fail("cannot connect: " + e2.message());
                                           self->Handshake();
                                       });
                               });
    }

    void Handshake() {
        Impl* self = this;
        stream->async_handshake(asio::ssl::stream_base::client, [self](const asio::error_code& e) {
            if (e || self->done) return self->Fail("TLS handshake failed: " + e.message());
            self->timer.cancel();
            self->up = true;
            // Reported before the first read starts, so the owner hears that the connection is up
            // before any frame arrives.
            self->onState(true, {});
            self->Read();
            if (!self->outbox.empty()) self->Write();
        });
    }

    void Read() {
        Impl* self = this;
        stream->async_read_some(asio::buffer(buffer), [self](const asio::error_code& e, std::size_t n) {
            if (e || self->done)
                return self->Fail(e == asio::error::eof ? "the server closed the connection" : e.message());
            self->reader.Append({self->buffer.data(), n});
            std::string body;
            // One read may complete several frames or none. Ten bytes holding a frame with a
            // 3-byte body (7 bytes) and 3 bytes of the next header give one onFrame call, and the
            // rest waits in the reader.
            for (;;) {
                const auto result = self->reader.Next(body);
                if (result == FrameReader::Result::NeedMore) break;
                if (result == FrameReader::Result::TooLarge)
                    return self->Fail("the server sent an oversized frame");
                self->onFrame(std::move(body));
            }
            self->Read();
        });
    }

    void Write() {
        // Only one write may be in flight, since overlapping async_write calls could mix their
        // bytes on the stream. The frame stays at the front of the outbox until it is written
        // because asio reads from that string; push_back on a deque does not move it.
        if (writing || outbox.empty() || !up || done) return;
        writing = true;
        Impl* self = this;
        asio::async_write(*stream, asio::buffer(outbox.front()),
                          [self](const asio::error_code& e, std::size_t) {
                              self->writing = false;
                              if (e) return self->Fail(e.message());
                              self->outbox.pop_front();
                              self->Write();
                          });
    }

    void Fail(const std::string& reason) {
        if (done) return;
        // Shutting down first sets `done`, so the state handler hears of the end at most once,
        // whichever operation fails first.
        Shutdown();
        onState(false, reason);
    }

    /// Ends every operation; their handlers then find `done` and do nothing.
    void Shutdown() {
        done = true;
        up = false;
        // A write in flight still reads the first frame; it is freed when its handler runs.
        if (writing) {
            // `writing` implies that the outbox holds at least the frame in flight, so begin() + 1
            // is valid.
            outbox.erase(outbox.begin() + 1, outbox.end());
        } else {
            outbox.clear();
        }
        timer.cancel();
        resolver.cancel();
        asio::error_code ec;
        if (stream) stream->lowest_layer().close(ec);
    }

    ConnectionOptions options;
    FrameHandler onFrame;
    StateHandler onState;
    // Declared before the resolver, timer and stream, which use it and must be destroyed first.
    asio::io_context io;
    // Keeps run() from returning while no operation is pending, so the thread lives until the
    // destructor stops the context, even after a failure.
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    asio::ssl::context tls{asio::ssl::context::tls_client};
    tcp::resolver resolver{io};
    asio::steady_timer timer{io};
    std::unique_ptr<asio::ssl::stream<tcp::socket>> stream;
    FrameReader reader;
    std::array<char, 16384> buffer{};
    std::deque<std::string> outbox;
    bool up = false;
    bool writing = false;
    bool done = false;
    std::thread thread;
};

BackendConnection::BackendConnection(ConnectionOptions options, FrameHandler onFrame, StateHandler onState)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(onFrame), std::move(onState))) {}

BackendConnection::~BackendConnection() {
    // Handlers still queued are dropped with the context, unrun; the socket closes with the stream.
    impl_->io.stop();
    // The destructor must not run inside a handler, because the thread would then join itself. It
    // does not call the state handler.
    if (impl_->thread.joinable()) impl_->thread.join();
}

void BackendConnection::Start() {
    // To be called once: assigning a new thread over one still joinable terminates the program.
    Impl* impl = impl_.get();
    asio::post(impl->io, [impl] { impl->Connect(); });
    impl->thread = std::thread([impl] { impl->io.run(); });
}

void BackendConnection::Send(std::string body) {
    Impl* impl = impl_.get();
    // The frame is encoded on the caller's thread; only the queueing happens on the connection's.
    asio::post(impl->io, [impl, frame = EncodeFrame(body)]() mutable {
        if (impl->done) return;
        impl->outbox.push_back(std::move(frame));
        impl->Write();
    });
}

void BackendConnection::Close() {
    Impl* impl = impl_.get();
    asio::post(impl->io, [impl] { impl->Fail("closed"); });
}

}  // namespace rs::backendwire
