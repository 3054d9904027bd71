/*
 * Serves the rendered metrics over HTTP from a single thread that runs io_. The constructor opens
 * the listening socket, queues the first accept and starts the thread; each accepted socket
 * becomes a Session that alternates between read() and answer(). Pending handlers hold the shared
 * pointer that keeps a Session alive, so it ends when a handler returns without starting another
 * operation. The render callback runs on this same thread, so while it works no other client is
 * served.
 */
#include "metricsserver.h"

#include <boost/asio/ip/address.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>

namespace varencli {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

constexpr auto IdleTimeout = std::chrono::seconds(30);
const char* const Index =
    "<!DOCTYPE html><html><head><title>varen-cli serve</title></head><body><h1>varen-cli serve</h1>"
    "<p><a href=\"/metrics\">Metrics</a></p></body></html>\n";

// One client connection: requests read and answered in turn until the client
// closes or goes quiet.
class Session : public std::enable_shared_from_this<Session> {
public:
    // The callback is kept by reference to the server's render_. That holds because the server
    // joins its thread before its members go, so no session answers after that.
    Session(tcp::socket socket, const MetricsServer::Render& render)
        : stream_(std::move(socket)), render_(render)
    {
    }

    void read()
    {
        // The request starts afresh, but buffer_ is kept: it may already hold the beginning of the
        // client's next request.
        request_ = {};
        // The limit covers the whole request, not each piece of it, so one that trickles in for
        // longer than this is dropped too.
        stream_.expires_after(IdleTimeout);
        http::async_read(stream_, buffer_, request_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (!ec)
                                 self->answer();
                         });
    }

private:
    void answer()
    {
        // Shared because async_write only refers to the message; the handler's copy of the pointer
        // keeps it alive until the write is done.
        auto response = std::make_shared<http::response<http::string_body>>();
        // The version goes first, since how keep_alive() is expressed depends on it.
        response->version(request_.version());
        response->keep_alive(request_.keep_alive());
        response->set(http::field::server, "varen-cli");
        const auto target = request_.target();
        // Without a '?' find() gives npos and the whole target remains; "/metrics?x=1" gives
        // "/metrics".
        const auto path = target.substr(0, target.find('?'));
        if (request_.method() != http::verb::get && request_.method() != http::verb::head) {
            response->result(http::status::method_not_allowed);
            response->set(http::field::allow, "GET, HEAD");
            response->set(http::field::content_type, "text/plain; charset=utf-8");
            response->body() = "only GET and HEAD\n";
        } else if (path == "/metrics") {
            response->result(http::status::ok);
            response->set(http::field::content_type, "text/plain; version=0.0.4; charset=utf-8");
            response->body() = render_();
        } else if (path == "/") {
            response->result(http::status::ok);
            response->set(http::field::content_type, "text/html; charset=utf-8");
            response->body() = Index;
        } else {
            response->result(http::status::not_found);
            response->set(http::field::content_type, "text/plain; charset=utf-8");
            response->body() = "not found: see /metrics\n";
        }
        // Sets Content-Length from the full body. Clearing the body for HEAD must come after this,
        // so that the header states the length GET would have.
        response->prepare_payload();
        if (request_.method() == http::verb::head)
            response->body().clear();
        stream_.expires_after(IdleTimeout);
        http::async_write(stream_, *response, [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
            if (ec)
                return;
            // Here the end of the connection marks the end of the answer, so the sending side is
            // shut down and no further read is started.
            if (response->need_eof()) {
                beast::error_code ignored;
                self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                return;
            }
            self->read();
        });
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> request_;
    const MetricsServer::Render& render_;
};

} // namespace

tcp::endpoint MetricsServer::endpoint(const std::string& address)
{
    // The last colon splits, as an IPv6 host has its own: "[::1]:9464" gives "[::1]" and "9464".
    const auto colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == address.size())
        throw std::invalid_argument("'" + address + "' is not ADDRESS:PORT");
    std::string host = address.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string portText = address.substr(colon + 1);
    // Digits and length are checked before stoul runs, so it can neither meet foreign text nor
    // overflow; "99999" passes both and fails on the range. Port 0 is accepted.
    if (portText.find_first_not_of("0123456789") != std::string::npos || portText.size() > 5 ||
        std::stoul(portText) > 65535)
        throw std::invalid_argument("'" + portText + "' is not a port number (0 to 65535)");
    boost::system::error_code ec;
    // make_address() parses addresses and resolves no names, so "localhost" is translated by hand,
    // to IPv4.
    const auto ip = boost::asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
    if (ec)
        throw std::invalid_argument("'" + host + "' is not an IP address");
    return {ip, static_cast<unsigned short>(std::stoul(portText))};
}

MetricsServer::MetricsServer(const std::string& address, Render render) : acceptor_(io_), render_(std::move(render))
{
    const auto where = endpoint(address);
    boost::system::error_code ec;
    // Each later step runs only while ec is clear, so the message below reports the first failure.
    acceptor_.open(where.protocol(), ec);
    if (!ec)
        acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        acceptor_.bind(where, ec);
    if (!ec)
        acceptor_.listen(boost::asio::socket_base::max_listen_connections, ec);
    if (ec)
        throw std::runtime_error("cannot listen on " + address + ": " + ec.message());
    // Must precede the thread: run() returns at once when io_ has no work.
    accept();
    thread_ = std::thread([this] { io_.run(); });
}

MetricsServer::~MetricsServer()
{
    // Makes run() return even with clients connected; the join then ensures that no handler
    // touches the members being destroyed.
    io_.stop();
    if (thread_.joinable())
        thread_.join();
}

std::string MetricsServer::address() const
{
    const auto local = acceptor_.local_endpoint();
    const auto ip = local.address();
    return (ip.is_v6() ? "[" + ip.to_string() + "]" : ip.to_string()) + ":" + std::to_string(local.port());
}

void MetricsServer::accept()
{
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
        if (!ec)
            std::make_shared<Session>(std::move(socket), render_)->read();
        // A failed accept does not end the chain; the next one is queued as long as the acceptor
        // is open.
        if (acceptor_.is_open())
            accept();
    });
}

} // namespace varencli
