// HTTPS against real TLS servers on loopback (openssl s_server, started by CTest as the
// https_servers fixture): the test CA's certificate is trusted through CURL_CA_BUNDLE, and a
// certificate from another CA, an expired one and one for another name are each refused. The
// same cases run on Windows under Wine, where libcurl's Schannel code checks the chain and the
// name itself because it is given the CA file (Wine's Schannel alone accepts any certificate).

#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "net/http.h"
#include "support/environment.h"

namespace {

// The servers' folder (as this program names paths) and their ports by name; empty when the
// fixture is not running.
struct Servers {
    std::string folder;
    std::map<std::string, std::string> ports;

    Servers() {
        const auto dir = env::Get("SORVANE_TEST_HTTPS_SERVERS");
        if (!dir) return;
        folder = *dir;
        std::ifstream in(folder + "/servers");
        for (std::string line; std::getline(in, line);) {
            const auto eq = line.find('=');
            if (eq != std::string::npos) ports[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    std::string Url(const std::string& name) const {
        return "https://localhost:" + ports.at(name) + "/page.txt";
    }
};

class HttpsServers : public ::testing::Test {
protected:
    void SetUp() override {
        if (servers_.ports.size() != 4)
            GTEST_SKIP() << "the HTTPS servers run as a CTest fixture: ctest -R HttpsServers";
        trust_.Change("CURL_CA_BUNDLE", (servers_.folder + "/ca.pem").c_str());
    }
    Servers servers_;
    env::Scoped trust_;
};

TEST_F(HttpsServers, TheTestCasCertificateIsTrusted) {
    HttpArgs args;
    EXPECT_EQ(HttpRequest(servers_.Url("trusted"), args), "over tls\n");
    EXPECT_EQ(args.Error, HttpError::None) << args.ErrorMessage;
}

TEST_F(HttpsServers, CertificatesThatDoNotHoldAreRefused) {
    for (const char* name : {"other_ca", "expired", "wrong_name"}) {
        SCOPED_TRACE(name);
        HttpArgs args;
        EXPECT_EQ(HttpRequest(servers_.Url(name), args), "");
        EXPECT_EQ(args.Error, HttpError::Tls) << args.ErrorMessage;
    }
}

}  // namespace
