#pragma once

// The exporter's HTTP side: GET /metrics answers with what `render` gives
// (the Prometheus text exposition format), GET / with a page that links to
// it, anything else 404 or 405. One thread runs the server; a client that
// sends nothing for 30 s is dropped, so none can hold it.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace varencli {

class MetricsServer {
public:
    using Render = std::function<std::string()>;

    // Listens on address ("127.0.0.1:9464", "[::1]:9464", "0.0.0.0:9464");
    // throws std::runtime_error saying why it cannot.
    MetricsServer(const std::string& address, Render render);
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // The address it listens on, with the port the system chose for ":0".
    std::string address() const;

    // Splits "host:port"; throws std::invalid_argument for anything else.
    static boost::asio::ip::tcp::endpoint endpoint(const std::string& address);

private:
    void accept();

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    Render render_;
    std::thread thread_;
};

} // namespace varencli
