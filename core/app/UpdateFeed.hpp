#pragma once
// Where the app's updater reads its feed and with which headers; which hosts its requests
// reach. Constants and pure functions.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quib {

struct UpdateFeed {
    // "https://" + the maker's web host + "/updates/appcast.xml".
    static const std::string& address();
    // The host the update archives are downloaded from.
    static std::string_view downloadHost();
    static const std::map<std::string, std::string>& headers();

    // "Quib/" + the version, unchanged.
    static std::string userAgent(std::string_view version);
    // The headers and "User-Agent".
    static std::map<std::string, std::string> allHeaders(std::string_view version);

    // The hosts the update requests go to, for the feed in use: the feed address's host, the
    // download host and the feed's host, lower-cased, repeats and unparsable ones left out.
    static std::vector<std::string> cookieHosts(std::string_view feed);
    // The same for any feed address and download host.
    static std::vector<std::string> cookieHosts(std::string_view feedAddress,
                                                std::string_view downloads, std::string_view feed);
    // A dotted domain reaches itself without the dot and its subdomains; any other only the
    // host equal to it. Case is ignored.
    static bool cookie(std::string_view domain, std::string_view reaches);

    // The scheme and host of an address of the form scheme://[user@]host[:port][/…]; none
    // when the text is not one (a blank or control character, no scheme, no "//").
    struct Address {
        std::string scheme;
        std::string host;  // may be empty
    };
    static std::optional<Address> parse(std::string_view text);
};

}  // namespace quib
