// The exporter's HTTP side and its exposition text.

#include "metricsregistry.h"
#include "metricsserver.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cmath>

using varencli::MetricsRegistry;
using varencli::MetricsServer;
namespace http = boost::beast::http;

namespace {

// Drives the exporter over real loopback TCP and checks the registry's text on its own, without a
// server. The helper opens a new connection for each request, sends it as HTTP/1.1 and blocks
// until the whole response is parsed, so requests in a test never overlap. Servers bind port 0,
// and the tests read the port they really got back from address().
http::response<http::string_body> get(const std::string& address, const std::string& target,
                                      http::verb verb = http::verb::get)
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect(MetricsServer::endpoint(address));
    http::request<http::string_body> request(verb, target, 11);
    request.set(http::field::host, address);
    http::write(socket, request);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    return response;
}

} // namespace

TEST(MetricsServerTest, AnswersMetricsAndNothingElse)
{
    int renders = 0;
    MetricsServer server("127.0.0.1:0", [&] {
        ++renders;
        return std::string("varen_up{module=\"a\"} 1\n");
    });
    const auto metrics = get(server.address(), "/metrics");
    EXPECT_EQ(metrics.result(), http::status::ok);
    EXPECT_EQ(metrics[http::field::content_type], "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_EQ(metrics.body(), "varen_up{module=\"a\"} 1\n");
    EXPECT_EQ(get(server.address(), "/metrics?x=1").result(), http::status::ok);
    EXPECT_EQ(get(server.address(), "/").result(), http::status::ok);
    EXPECT_EQ(get(server.address(), "/other").result(), http::status::not_found);
    EXPECT_EQ(get(server.address(), "/metrics", http::verb::post).result(), http::status::method_not_allowed);
    // Only the two GETs of /metrics run the callback, with or without a query string; the index
    // page, the 404 and the 405 are answered without rendering.
    EXPECT_EQ(renders, 2);
}

TEST(MetricsServerTest, RefusesAddressesItCannotUse)
{
    // Stays alive through the loop, so that its own address, the last in the list, is already
    // taken.
    MetricsServer first("127.0.0.1:0", [] { return std::string(); });
    // 99999 is above the highest TCP port, 65535, and host.example is a name where a numeric
    // address is needed.
    for (const std::string& address : {std::string("nowhere"), std::string("127.0.0.1:99999"),
                                       std::string("host.example:80"), first.address()}) {
        EXPECT_THROW(MetricsServer(address, [] { return std::string(); }), std::exception) << address;
    }
}

TEST(MetricsRegistryTest, RendersEachFamilyOnceWithItsModulesSamples)
{
    MetricsRegistry registry;
    // Set before "a", yet expected after it in the output; the empty counters must render as 0 for
    // varen_up and for the failures.
    registry.setCounters("b", {{"module", "b"}}, {});
    // The quote, the newline and the backslash each need escaping, or the label would break the
    // line-based format.
    const MetricsRegistry::Labels a{{"module", "a"}, {"site", "say \"hi\"\n\\"}};
    registry.setCounters("a", a, {true, 12, 1, 1.0});
    // A sample's own labels follow the module's, and both samples share one family header.
    registry.set("a", a, {{"varen_link_loss_db", {{"direction", "inbound"}}, 5.25}, {"varen_link_loss_db", {}, 6}});
    const std::string text = registry.render();
    EXPECT_NE(text.find("# HELP varen_up "), std::string::npos);
    // Equal first and last positions mean that the header is not repeated for the second module.
    EXPECT_EQ(text.find("# TYPE varen_up gauge"), text.rfind("# TYPE varen_up gauge"));
    EXPECT_NE(text.find("varen_up{module=\"a\",site=\"say \\\"hi\\\"\\n\\\\\"} 1\nvaren_up{module=\"b\"} 0\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("varen_reads_total{module=\"a\",site="), std::string::npos);
    EXPECT_NE(text.find("varen_read_failures_total{module=\"b\"} 0\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("# TYPE varen_link_loss_db gauge"), text.rfind("# TYPE varen_link_loss_db gauge"));
    EXPECT_NE(text.find("varen_link_loss_db{module=\"a\",site=\"say \\\"hi\\\"\\n\\\\\",direction=\"inbound\"} 5.25\n"),
              std::string::npos) << text;
    // With no reply recorded, the age is infinite rather than 0, which would read as a fresh
    // reply.
    EXPECT_NE(text.find("varen_last_reply_age_seconds{module=\"b\"} +Inf\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nvaren_scrape_duration_seconds "), std::string::npos);
    EXPECT_EQ(MetricsRegistry::number(NAN), "NaN");
    EXPECT_EQ(MetricsRegistry::number(-1.5), "-1.5");
}
