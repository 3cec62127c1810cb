#include "support/fake_site.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "support/fake_tls.h"
#include "support/socket_io.h"
#include "support/temp_dir.h"

namespace fake {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often blocked server threads look at the shutdown flag.
constexpr milliseconds kPollSlice{20};
// An idle kept-alive connection closes after 5 s without a new request, and a read or write that
// cannot progress gives up after 5 s.
constexpr milliseconds kKeepAliveIdle{5000};
constexpr milliseconds kIoTimeout{5000};
// One connection serves at most this many requests before it must close.
constexpr std::size_t kKeepAliveMax = 100000;

// ASCII case-insensitive compare for header names; the unsigned cast keeps tolower defined for
// bytes above 0x7F.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Only spaces and tabs are trimmed, from both ends of a header value.
std::string TrimBlanks(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

// One accepted connection, plain or TLS, as a stream for httplib's request parser. Every byte
// handed to the parser is kept, so the request head can be recorded exactly as it arrived.
class Connection final : public httplib::Stream {
public:
    Connection(socket_t fd, tls::Session* tls, const std::atomic<bool>& stopping)
        : fd_(fd), tls_(tls), stopping_(stopping) {}

    // Buffered bytes, or decrypted data the TLS layer holds that a socket poll would not show,
    // count as readable at once; otherwise it waits up to kIoTimeout.
    bool is_readable() const override {
        return pos_ < len_ || (tls_ && tls::Pending(tls_)) ||
               WaitFor(sock::Ready::Read, kIoTimeout);
    }
    // Refuses writes once the site stops, so a response being sent ends promptly.
    bool is_writable() const override {
        return !stopping_.load() && WaitFor(sock::Ready::Write, kIoTimeout);
    }

    // Hands out buffered bytes first and refills only when the buffer is empty; a 0 (peer closed)
    // or -1 from Fill passes straight to httplib.
    ssize_t read(char* ptr, size_t size) override {
        if (pos_ == len_) {
            ssize_t n = Fill();
            if (n <= 0) return n;
        }
        size_t n = std::min(size, len_ - pos_);
        std::copy(buf_ + pos_, buf_ + pos_ + n, ptr);
        // Every byte the parser takes is kept, so the request head can later be recovered exactly.
        taken_.append(buf_ + pos_, n);
        pos_ += n;
        return static_cast<ssize_t>(n);
    }

    // Loops until every byte is sent, never reporting a partial write: httplib sees either the
    // full size or -1 on stop, hard failure or 5 s without progress.
    ssize_t write(const char* ptr, size_t size) override {
        size_t done = 0;
        while (done < size) {
            if (stopping_.load()) return -1;
            bool wait = false;
            sock::Ready what = sock::Ready::Write;
            long n;
            if (tls_) {
                n = tls::Write(tls_, ptr + done, size - done, wait, what);
            } else {
                n = sock::Send(fd_, ptr + done, size - done);
                // Only a would-block error is retried; any other send failure ends the write.
                wait = n < 0 && sock::TryAgain();
            }
            if (n <= 0) {
                if (!wait || !WaitFor(what, kIoTimeout)) return -1;
                continue;
            }
            done += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sock::Address(fd_, false, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sock::Address(fd_, true, ip, port);
    }
    socket_t socket() const override { return fd_; }

    // Waits for the first byte of a next request; false when the client went quiet or left,
    // or the site shuts down.
    bool WaitRequest() const {
        // Same checks as is_readable, but with the longer keep-alive idle limit, since the client
        // may pause between requests.
        return pos_ < len_ || (tls_ && tls::Pending(tls_)) ||
               WaitFor(sock::Ready::Read, kKeepAliveIdle);
    }

    // Retries the TLS accept while the layer asks to wait for reading or writing; any other
    // failure, 5 s without progress, or a stop gives false.
    bool Handshake() {
        while (!stopping_.load()) {
            bool wait = false;
            sock::Ready what = sock::Ready::Read;
            if (tls::Accept(tls_, wait, what) == 1) return true;
            if (!wait || !WaitFor(what, kIoTimeout)) return false;
        }
        return false;
    }

    // Swapping hands over everything read since the last take and leaves taken_ empty for the next
    // request.
    std::string TakeHead() {
        std::string head;
        head.swap(taken_);
        return head;
    }
    void ForgetTaken() { taken_.clear(); }

    bool resetOnClose = false;
    std::string head;  // request line and header lines of the request in hand

private:
    // Empties the buffer before reading, so on any failure pos_ == len_ stays true; returns 0 when
    // the peer closed, -1 on stop or failure.
    ssize_t Fill() {
        pos_ = len_ = 0;
        for (;;) {
            if (stopping_.load()) return -1;
            bool wait = false;
            sock::Ready what = sock::Ready::Read;
            long n;
            if (tls_) {
                n = tls::Read(tls_, buf_, sizeof buf_, wait, what);
            } else {
                n = sock::Receive(fd_, buf_, sizeof buf_);
                wait = n < 0 && sock::TryAgain();
            }
            if (n == 0) return 0;
            if (n < 0) {
                if (!wait || !WaitFor(what, kIoTimeout)) return -1;
                continue;
            }
            len_ = static_cast<size_t>(n);
            return n;
        }
    }

    // Polls in short slices so that a shutting-down site never waits out a whole time-out.
    bool WaitFor(sock::Ready what, milliseconds timeout) const {
        // A poll error ends the wait at once; a stop seen between slices returns false even before
        // the deadline.
        auto deadline = Clock::now() + timeout;
        while (!stopping_.load()) {
            const int r = sock::Poll(fd_, what, static_cast<int>(kPollSlice.count()));
            if (r > 0) return true;
            if (r < 0) return false;
            if (Clock::now() >= deadline) return false;
        }
        return false;
    }

    socket_t fd_;
    tls::Session* tls_;
    const std::atomic<bool>& stopping_;
    // Reads go through this 16 KiB buffer, one per connection.
    char buf_[16384];
    size_t pos_ = 0, len_ = 0;
    std::string taken_;
};

// The connection the calling server thread is serving; fault handlers reach it through this.
thread_local Connection* tConnection = nullptr;

// Example: "GET /x HTTP/1.1\r\nHost: h\r\n\r\n" gives method GET, target /x, version HTTP/1.1 and
// one header ("Host", "h"). The first and last spaces split the request line; a line with one
// space leaves all three empty. A header line without a colon is kept as a name with an empty
// value, and parsing stops at the first empty line.
RecordedRequest ParseHead(const std::string& head) {
    RecordedRequest r;
    std::size_t lineEnd = head.find("\r\n");
    std::string_view requestLine(head.data(), lineEnd == std::string::npos ? head.size() : lineEnd);
    std::size_t s1 = requestLine.find(' ');
    std::size_t s2 = requestLine.rfind(' ');
    if (s1 != std::string_view::npos && s2 != s1) {
        r.method = std::string(requestLine.substr(0, s1));
        r.target = std::string(requestLine.substr(s1 + 1, s2 - s1 - 1));
        r.version = std::string(requestLine.substr(s2 + 1));
    }
    std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        std::size_t end = head.find("\r\n", pos);
        if (end == std::string::npos) end = head.size();
        std::string_view line(head.data() + pos, end - pos);
        pos = end + 2;
        if (line.empty()) break;
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            r.headers.emplace_back(std::string(line), std::string());
        } else {
            r.headers.emplace_back(std::string(line.substr(0, colon)),
                                   TrimBlanks(line.substr(colon + 1)));
        }
    }
    return r;
}

// httplib reads a body only for the methods that usually carry one; a GET or HEAD with a
// body would otherwise be read as the start of the next request.
void ReadUnexpectedBody(httplib::Stream& strm, httplib::Request& req) {
    if (req.method != "GET" && req.method != "HEAD" && req.method != "OPTIONS") return;
    // A missing or unreadable Content-Length gives 0, so nothing is read; reading also stops early
    // when the peer closes or a read fails.
    std::size_t length = std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10);
    char buf[4096];
    while (req.body.size() < length) {
        ssize_t n = strm.read(buf, std::min(sizeof buf, length - req.body.size()));
        if (n <= 0) break;
        req.body.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace

// The first header whose name matches ignoring case; a missing header and an empty value both give
// "".
std::string RecordedRequest::Header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (EqualNoCase(n, name)) return v;
    return {};
}

std::vector<std::string> RecordedRequest::HeaderLines() const {
    std::vector<std::string> lines;
    // Values come back trimmed, so the lines show no blanks left at either end of a value.
    for (const auto& [n, v] : headers) lines.push_back(n + ": " + v);
    return lines;
}

struct FakeSite::Impl {
    bool https = false;
    int port = -1;
    std::atomic<bool> stopping{false};
    std::atomic<int> connections{0};

    mutable std::mutex mutex;  // guards routes, prefixes and requests
    mutable std::condition_variable changed;
    std::map<std::string, std::shared_ptr<const Handler>> routes;
    std::map<std::string, std::shared_ptr<const Handler>> prefixes;
    std::vector<RecordedRequest> requests;

    std::shared_ptr<tls::Context> tls;  // an HTTPS site's certificate
    std::unique_ptr<httplib::Server> server;
    std::thread listener;

    // An exact route wins; otherwise the longest matching prefix, e.g. "/b/" and "/b/12/" both
    // match "/b/12/3.html" and "/b/12/" is chosen. The returned shared_ptr keeps the handler alive
    // even if it is replaced while running.
    std::shared_ptr<const Handler> Find(const std::string& target) const {
        std::lock_guard lock(mutex);
        if (auto it = routes.find(target); it != routes.end()) return it->second;
        std::shared_ptr<const Handler> best;
        std::size_t bestLength = 0;
        for (const auto& [prefix, handler] : prefixes) {
            if (target.compare(0, prefix.size(), prefix) == 0 &&
                (!best || prefix.size() > bestLength)) {
                best = handler;
                bestLength = prefix.size();
            }
        }
        return best;
    }

    void Dispatch(const httplib::Request& req, httplib::Response& res) {
        // With no served connection on this thread, or a head without a usable request line, the
        // fields httplib parsed fill in.
        RecordedRequest record = ParseHead(tConnection ? tConnection->head : std::string());
        if (record.method.empty()) {
            record.method = req.method;
            record.target = req.target;
            record.version = req.version;
        }
        record.body = req.body;
        std::string target = record.target;
        {
            std::lock_guard lock(mutex);
            // Recorded before the handler runs, so WaitForRequests sees a request even while its
            // handler stalls.
            requests.push_back(std::move(record));
        }
        changed.notify_all();
        if (auto handler = Find(target)) {
            (*handler)(req, res);
        } else {
            res.status = 404;
        }
    }

    // Serves one accepted socket until the client leaves, a request fails or the site stops.
    template <typename ProcessRequest>
    void Serve(socket_t fd, ProcessRequest&& process) {
        // Counts every socket served so far; it is never decreased.
        connections.fetch_add(1);
        sock::Prepare(fd);
        tls::Session* session = tls ? tls::NewSession(*tls, fd) : nullptr;
        Connection conn(fd, session, stopping);
        // A plain connection has no session and skips the handshake.
        bool ok = !session || conn.Handshake();
        // count == 1 on the last allowed request tells httplib that this response must close the
        // connection.
        for (std::size_t count = kKeepAliveMax; ok && count > 0 && !stopping.load(); --count) {
            if (!conn.WaitRequest()) break;
            bool closed = false;
            tConnection = &conn;
            // When called, the callback takes the bytes read so far as this request's head, then
            // reads any body a GET, HEAD or OPTIONS request carries.
            ok = process(conn, count == 1, closed, [&conn](httplib::Request& req) {
                conn.head = conn.TakeHead();
                ReadUnexpectedBody(conn, req);
            });
            tConnection = nullptr;
            // Drops the body and any other bytes read after the head, so the next head starts
            // clean.
            conn.ForgetTaken();
            if (closed) break;
        }
        // The TLS session closes gracefully only after a clean run with no reset requested.
        if (session) tls::EndSession(session, ok && !conn.resetOnClose);
        // resetOnClose is set by ResetMidBody's provider.
        sock::Close(fd, conn.resetOnClose);
    }
};

namespace {

// An httplib server whose connections the site serves itself (TLS included), so that every
// request is recorded as it arrived.
class RecordingServer final : public httplib::Server {
public:
    explicit RecordingServer(FakeSite::Impl& site) : site_(site) {}

private:
    // Replaces httplib's own socket handling with the site's while keeping its parser and routing;
    // it always reports success.
    bool process_and_close_socket(socket_t sock) override {
        site_.Serve(sock, [this](httplib::Stream& strm, bool close, bool& closed,
                                 const std::function<void(httplib::Request&)>& setup) {
            return this->process_request(strm, close, closed, setup);
        });
        return true;
    }

    FakeSite::Impl& site_;
};

// cert and key stay empty when the certificate cannot be made or either file is missing.
struct TestCert {
    TempDir dir;
    std::string cert, key;
    TestCert() {
        std::string c = dir.File("ca.pem"), k = dir.File("key.pem");
        if (tls::MakeTestCertificate(c, k) && dir.Has("ca.pem") && dir.Has("key.pem")) {
            cert = c;
            key = k;
        }
    }
};

const TestCert& Cert() {
    static TestCert cert;  // thread-safe initialisation, removed at exit
    return cert;
}

}  // namespace

std::string TestCaFile() { return Cert().cert; }
std::string TestKeyFile() { return Cert().key; }

// On any failure the constructor returns early with port -1, so Ok() is false and no listener
// thread exists.
FakeSite::FakeSite(bool https, int port) : impl_(std::make_unique<Impl>()) {
    sock::IgnoreBrokenPipes();
    impl_->https = https;
    if (https && !(impl_->tls = tls::NewContext(TestCaFile(), TestKeyFile()))) return;
    impl_->server = std::make_unique<RecordingServer>(*impl_);
    auto& server = *impl_->server;
    if (!server.is_valid()) return;
    // Kept-alive connections each hold a server thread.
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Bodies up to 1 << 30 bytes are accepted.
    server.set_payload_max_length(std::size_t{1} << 30);
    server.set_keep_alive_max_count(kKeepAliveMax);
    auto dispatch = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
        impl->Dispatch(req, res);
    };
    // Matches every target, so each request reaches Dispatch and routing is done by Find rather
    // than by httplib.
    const std::string any = "[\\s\\S]*";
    server.Get(any, dispatch);
    server.Post(any, dispatch);
    server.Put(any, dispatch);
    server.Delete(any, dispatch);
    server.Options(any, dispatch);
    server.Patch(any, dispatch);
    // Bodies are read here rather than by httplib, which answers 413 to a form body over 8 KB.
    auto readBody = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res,
                                         const httplib::ContentReader& reader) {
        httplib::Request whole = req;
        whole.body.clear();
        reader([&whole](const char* data, std::size_t length) {
            whole.body.append(data, length);
            return true;
        });
        impl->Dispatch(whole, res);
    };
    server.Post(any, readBody);
    server.Put(any, readBody);
    server.Patch(any, readBody);
    server.Delete(any, readBody);

    // Port 0 asks for any free port.
    if (port == 0) {
        impl_->port = server.bind_to_any_port("127.0.0.1");
    } else {
        impl_->port = server.bind_to_port("127.0.0.1", port) ? port : -1;
    }
    // Any result not above 0 counts as failure and is stored as -1, which Ok() reads as false.
    if (impl_->port <= 0) {
        impl_->port = -1;
        return;
    }
    impl_->listener = std::thread([&server] { server.listen_after_bind(); });
    // stop() only acts on a running server, so do not hand the site out before it runs.
    while (!server.is_running()) std::this_thread::yield();
}

FakeSite::~FakeSite() {
    // Stopping is set first so every connection loop and handler wait ends. Taking and releasing
    // the mutex before notifying keeps a waiter that has just checked its predicate from missing
    // the wake-up.
    impl_->stopping.store(true);
    {
        std::lock_guard lock(impl_->mutex);
    }
    impl_->changed.notify_all();
    if (impl_->listener.joinable()) {
        // The listener thread is joined only after stop() ends listen_after_bind.
        impl_->server->stop();
        impl_->listener.join();
    }
}

bool FakeSite::Ok() const { return impl_->port > 0; }

std::string FakeSite::Base() const {
    return std::string(impl_->https ? "https" : "http") + "://127.0.0.1:" +
           std::to_string(impl_->port);
}

int FakeSite::Port() const { return impl_->port; }

// The handler holds its own copies of body and type and answers any method.
void FakeSite::Page(const std::string& target, std::string body, std::string contentType) {
    Handle(target, [body = std::move(body), contentType = std::move(contentType)](
                       const httplib::Request&, httplib::Response& res) {
        res.set_content(body, contentType);
    });
}

void FakeSite::Handle(const std::string& target, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    // Registering a target again replaces its handler.
    impl_->routes[target] = std::make_shared<const Handler>(std::move(handler));
}

void FakeSite::HandlePrefix(const std::string& prefix, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->prefixes[prefix] = std::make_shared<const Handler>(std::move(handler));
}

std::vector<RecordedRequest> FakeSite::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::vector<std::string> FakeSite::Targets() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::string> targets;
    for (const auto& r : impl_->requests) targets.push_back(r.target);
    return targets;
}

void FakeSite::ClearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
}

// True once at least count requests are recorded since the last ClearRequests, false when the
// deadline passes first.
bool FakeSite::WaitForRequests(std::size_t count, std::chrono::milliseconds deadline) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, deadline,
                                   [&] { return impl_->requests.size() >= count; });
}

int FakeSite::Connections() const { return impl_->connections.load(); }

// True as soon as the site stops, false after max; handlers use it as a sleep that shutdown cuts
// short.
bool FakeSite::WaitStopping(std::chrono::milliseconds max) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, max, [&] { return impl_->stopping.load(); });
}

void FakeSite::Delay(const std::string& target, std::chrono::milliseconds delay,
                     std::string body) {
    Handle(target, [this, delay, body = std::move(body)](const httplib::Request&,
                                                          httplib::Response& res) {
        // A delay cut short by shutdown answers 503 instead of the body.
        if (WaitStopping(delay)) {
            res.status = 503;
            return;
        }
        res.set_content(body, "text/html; charset=utf-8");
    });
}

void FakeSite::Stall(const std::string& target, std::string firstPart,
                     std::size_t declaredLength) {
    Handle(target, [this, firstPart = std::move(firstPart), declaredLength](
                       const httplib::Request&, httplib::Response& res) {
        // Writes firstPart once, blocks for up to an hour or until the site stops, then returns
        // false to abort the response.
        auto provider = [this, firstPart](std::size_t offset, httplib::DataSink& sink) {
            if (offset == 0 && !firstPart.empty()) sink.write(firstPart.data(), firstPart.size());
            WaitStopping(std::chrono::hours(1));
            return false;
        };
        // 0 sends chunked with no length; otherwise the declared length promises more bytes than
        // will ever come.
        if (declaredLength == 0) {
            res.set_chunked_content_provider("text/html", provider);
        } else {
            res.set_content_provider(
                declaredLength, "text/html",
                [provider](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    return provider(offset, sink);
                });
        }
    });
}

// Declares 1000 bytes and sends none of them.
void FakeSite::StallBeforeBody(const std::string& target) { Stall(target, {}, 1000); }

void FakeSite::Status(const std::string& target, int status, std::string body) {
    Handle(target, [status, body = std::move(body)](const httplib::Request&,
                                                     httplib::Response& res) {
        res.status = status;
        res.set_content(body, "text/html; charset=utf-8");
    });
}

void FakeSite::ResetMidBody(const std::string& target, std::string firstPart,
                            std::size_t declaredLength) {
    Handle(target, [firstPart = std::move(firstPart), declaredLength](const httplib::Request&,
                                                                      httplib::Response& res) {
        res.set_content_provider(
            declaredLength, "text/html",
            [firstPart](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset == 0) sink.write(firstPart.data(), firstPart.size());
                // The provider runs on the serving thread, so tConnection is this response's
                // connection; Serve then closes it with a reset.
                if (tConnection) tConnection->resetOnClose = true;
                return false;
            });
    });
}

void FakeSite::Endless(const std::string& target) {
    Handle(target, [](const httplib::Request&, httplib::Response& res) {
        // 64 KiB blocks of 'x' until a write fails, such as when the client leaves or the site
        // stops.
        res.set_chunked_content_provider("text/html", [](std::size_t, httplib::DataSink& sink) {
            static const std::string block(64 * 1024, 'x');
            return sink.write(block.data(), block.size());
        });
    });
}

void FakeSite::Trickle(const std::string& target, std::size_t chunk,
                       std::chrono::milliseconds every, int pieces) {
    Handle(target, [this, chunk, every, pieces](const httplib::Request&, httplib::Response& res) {
        // A fresh counter per request, shared by the provider's copies.
        auto sent = std::make_shared<int>(0);
        res.set_chunked_content_provider(
            "text/html", [this, chunk, every, pieces, sent](std::size_t, httplib::DataSink& sink) {
                // pieces 0 or less never ends; e.g. chunk 10 and pieces 3 send 30 bytes, then
                // finish.
                if (pieces > 0 && *sent >= pieces) {
                    sink.done();
                    return true;
                }
                const std::string piece(chunk, 't');
                if (!sink.write(piece.data(), piece.size())) return false;
                ++*sent;
                // Shutdown during the pause ends the response.
                return !WaitStopping(every);
            });
    });
}

void FakeSite::Redirect(const std::string& target, const std::string& location, int status) {
    Handle(target, [location, status](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(location, status);
    });
}

void FakeSite::SetCookies(const std::string& target, std::vector<std::string> cookies,
                          std::string body) {
    Handle(target, [cookies = std::move(cookies), body = std::move(body)](
                       const httplib::Request&, httplib::Response& res) {
        // Each string becomes its own Set-Cookie header; the header container keeps repeats.
        for (const auto& c : cookies) res.headers.emplace("Set-Cookie", c);
        res.set_content(body, "text/html; charset=utf-8");
    });
}

}  // namespace fake
