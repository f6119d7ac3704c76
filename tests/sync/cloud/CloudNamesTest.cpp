/*
 * Pins the text forms that tie cloud records to batch and claim files: names are built from a key
 * and numbers, parsed back by record type, and derived from file ids. Local helpers spell out the
 * expected text, so it does not come from the code under test. The later tests cover the plain
 * values of the store interface: codes and accounts as text, typed values, and maps that hold
 * records beside errors. A minimal store at the end shows what the interface answers when a store
 * has no lighter fetch of its own.
 */
#include "sync/cloud/CloudNames.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sync/cloud/CloudStore.hpp"

namespace quib::CloudNamesTest {
namespace {

const std::string key = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
// The same UUID as key in lower case: builders must raise it to upper case, while isKey, parse and
// recordForId must refuse it.
const std::string keyLower = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const std::string writer = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
const std::string snapshotKey = "00000000-0000-4000-8000-000000000007";

// Pads with zeros to 19 digits, the width of the largest signed 64-bit number, so 7 becomes
// eighteen zeros and a 7. The number must not be negative, as the sign would end up behind the
// zeros.
std::string digits19(std::int64_t number) {
    const std::string text = std::to_string(number);
    return std::string(19 - text.size(), '0') + text;
}

std::string batchFile(std::int64_t first, std::int64_t last) {
    return digits19(first) + "-" + digits19(last) + "-" + writer + ".quibbatch";
}

// Differs from the file name in two ways: the key and a hyphen come first, and the suffix is gone.
// The length is 36 + 1 + 19 + 1 + 19 + 1 + 36 = 113, which the batch test checks.
std::string batchName(const std::string& k, std::int64_t first, std::int64_t last) {
    return k + "-" + digits19(first) + "-" + digits19(last) + "-" + writer;
}

TEST(CloudNamesTest, KeysAreCanonicalUuidTextsOnly) {
    EXPECT_TRUE(CloudNames::isKey(key));
    EXPECT_TRUE(CloudNames::isKey(snapshotKey));
    EXPECT_FALSE(CloudNames::isKey(keyLower));
    // The right length alone is not enough.
    EXPECT_FALSE(CloudNames::isKey(std::string(36, 'X')));
    EXPECT_FALSE(CloudNames::isKey(key + " "));
    EXPECT_FALSE(CloudNames::isKey(""));
}

TEST(CloudNamesTest, ClaimRecordNamesCarryTheUpperCaseKeyAndNineteenDigits) {
    EXPECT_EQ(CloudNames::claimRecord(keyLower, 5), key + "-" + std::string(18, '0') + "5");
    // 36 characters of key, one hyphen and 19 digits.
    EXPECT_EQ(CloudNames::claimRecord(keyLower, 5).size(), 56u);
    EXPECT_EQ(CloudNames::claimRecord(key, 0), key + "-" + std::string(19, '0'));
    // A negative number is written as zero rather than with a sign, which would break the fixed
    // width.
    EXPECT_EQ(CloudNames::claimRecord(key, -4), key + "-" + std::string(19, '0'));
    // A key that is no UUID still gets a name, which does not parse back.
    const std::string odd = CloudNames::claimRecord("not-a-key", 3);
    EXPECT_EQ(odd, "NOT-A-KEY-" + digits19(3));
    EXPECT_FALSE(CloudNames::parse(odd, CloudNames::claimType));
}

TEST(CloudNamesTest, BatchRecordNamesNeedABatchFileNameAndAUuidKey) {
    EXPECT_EQ(CloudNames::batchRecord(keyLower, batchFile(1, 4)), batchName(key, 1, 4));
    EXPECT_EQ(CloudNames::batchRecord(key, batchFile(1, 4))->size(), 113u);
    // A batch file name has 86 characters, the last 10 being the suffix, so 76 keeps everything
    // before it.
    const std::string noSuffix = batchFile(1, 4).substr(0, 76);
    EXPECT_FALSE(CloudNames::batchRecord(key, noSuffix));
    // Numbers that are not padded to 19 digits are refused even though the rest has the right
    // shape.
    EXPECT_FALSE(CloudNames::batchRecord(key, "001-002-" + writer + ".quibbatch"));
    EXPECT_FALSE(CloudNames::batchRecord("machine-one", batchFile(1, 4)));
}

TEST(CloudNamesTest, ParseDecidesByTypeAndReadsOnlyExactNames) {
    struct Case {
        std::string name;
        std::string_view type;
        std::optional<CloudNames::Parsed> parsed;
    };
    const std::string claim = key + "-" + digits19(7);
    const std::string batch = batchName(key, 1, 4);
    // Most rows change one thing in a valid name: letter case, length, separator or type. A claim
    // numbered 0 is refused, although claimRecord will build that name. The substr(37) row cuts
    // the key and its hyphen off, so that only the separator after the key is wrong.
    const std::vector<Case> cases = {
        {"path", CloudNames::pathType, CloudNames::PathRecord{}},
        {"Path", CloudNames::pathType, std::nullopt},
        {"path", CloudNames::claimType, std::nullopt},
        {claim, CloudNames::claimType, CloudNames::ClaimRecord{key, 7}},
        {keyLower + "-" + digits19(7), CloudNames::claimType, std::nullopt},
        {claim + "0", CloudNames::claimType, std::nullopt},
        {claim.substr(1), CloudNames::claimType, std::nullopt},
        {key + "_" + digits19(7), CloudNames::claimType, std::nullopt},
        {key + "-" + digits19(0), CloudNames::claimType, std::nullopt},
        {claim, CloudNames::batchType, std::nullopt},
        {batch, CloudNames::batchType, CloudNames::BatchRecord{key, batchFile(1, 4), 1, 4, writer}},
        {batchName(keyLower, 1, 4), CloudNames::batchType, std::nullopt},
        {batch + "A", CloudNames::batchType, std::nullopt},
        {key + "+" + batch.substr(37), CloudNames::batchType, std::nullopt},
        {batch, "Note", std::nullopt},
        {batch, CloudNames::claimType, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CloudNames::parse(c.name, c.type), c.parsed) << c.name << " " << c.type;
    }
}

// The largest number fills all 19 digits and leaves nothing to pad. Claims are built from the
// lower-case key and must come back with the upper-case one.
TEST(CloudNamesTest, BuiltNamesParseBack) {
    for (const std::int64_t first :
         std::vector<std::int64_t>{1, 2, 99, 9'223'372'036'854'775'807}) {
        EXPECT_EQ(
            CloudNames::parse(CloudNames::claimRecord(keyLower, first), CloudNames::claimType),
            CloudNames::Parsed(CloudNames::ClaimRecord{key, first}));
    }
    const auto name = CloudNames::batchRecord(snapshotKey, batchFile(1, 1));
    ASSERT_TRUE(name);
    EXPECT_EQ(
        CloudNames::parse(*name, CloudNames::batchType),
        CloudNames::Parsed(CloudNames::BatchRecord{snapshotKey, batchFile(1, 1), 1, 1, writer}));
}

TEST(CloudNamesTest, RecordForIdNamesBatchesAndClaimsOfCanonicalKeys) {
    struct Case {
        std::string id;
        std::optional<std::string> record;
    };
    // An id is a key, one slash and a file name. The rows without a result lack the slash, the key
    // or a known file name, carry a further path part, or have a key in lower case.
    const std::vector<Case> cases = {
        {key + batchFile(1, 4), std::nullopt},
        {key + "/" + digits19(7) + ".claim", key + "-" + digits19(7)},
        {keyLower + "/" + digits19(7) + ".claim", std::nullopt},
        {key + "/" + batchFile(1, 4), batchName(key, 1, 4)},
        {key + "/notes.txt", std::nullopt},
        {key + "/" + batchFile(1, 4) + "/x", std::nullopt},
        {"/" + batchFile(1, 4), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(CloudNames::recordForId(c.id), c.record) << c.id;
}

TEST(CloudStoreValuesTest, CodesAndAccountsReadOnlyTheirExactNames) {
    EXPECT_EQ(cloudErrorCode("zoneBusy"), CloudErrorCode::zoneBusy);
    EXPECT_FALSE(cloudErrorCode("ZoneBusy"));
    EXPECT_FALSE(cloudErrorCode(" zoneBusy"));
    EXPECT_EQ(cloudErrorCodeText(CloudErrorCode::accountTemporarilyUnavailable),
              "accountTemporarilyUnavailable");
    EXPECT_EQ(cloudErrorCodeText(CloudErrorCode::accountTemporarilyUnavailable).size(), 29u);
    // Walks the codes by number, which relies on them running from 0 without gaps and on other
    // being the last. A code placed after other would not be tried.
    for (int i = 0; i <= static_cast<int>(CloudErrorCode::other); ++i) {
        const auto code = static_cast<CloudErrorCode>(i);
        EXPECT_EQ(cloudErrorCode(cloudErrorCodeText(code)), code);
    }
    EXPECT_EQ(cloudAccount("temporarilyUnavailable"), CloudAccount::temporarilyUnavailable);
    EXPECT_FALSE(cloudAccount("Available"));
    EXPECT_EQ(cloudAccountText(CloudAccount::noAccount), "noAccount");
}

// Reading a value as another kind gives nothing instead of a converted value, and equal characters
// held as text and as bytes still compare unequal.
TEST(CloudStoreValuesTest, ValuesNeverConvertBetweenKinds) {
    EXPECT_FALSE(CloudValue::ofInt(7).string());
    EXPECT_FALSE(CloudValue::ofString("7").intValue());
    EXPECT_FALSE(CloudValue::ofString("ab").bytes());
    EXPECT_EQ(CloudValue::ofBytes("ab").bytes(), "ab");
    EXPECT_NE(CloudValue::ofString("ab"), CloudValue::ofBytes("ab"));
    // These differ in the token alone, so equality has to include it.
    CloudChanges one{{}, {}, {}, "token-1", false};
    CloudChanges two{{}, {}, {}, "token-2", false};
    EXPECT_NE(one, two);
}

TEST(CloudStoreValuesTest, ResetFailureIsFoundAmongMixedOutcomes) {
    CloudAnswers answers;
    answers.emplace("a", CloudRecord{"a", "Claim", {}, {}, std::nullopt});
    answers.emplace("b", CloudError(CloudErrorCode::networkFailure));
    // The network failure in the map does not count: only a reset is looked for, wherever it
    // stands among the outcomes.
    EXPECT_FALSE(cloudResetFailure(answers));
    answers.emplace("c", CloudError(CloudErrorCode::encryptedDataReset));
    ASSERT_TRUE(cloudResetFailure(answers));
    EXPECT_EQ(cloudResetFailure(answers)->code(), CloudErrorCode::encryptedDataReset);
    EXPECT_FALSE(cloudFailure(answers.at("a")));
    EXPECT_EQ(cloudFailure(answers.at("b"))->code(), CloudErrorCode::networkFailure);
}

// A store that gives no lighter fetch of its own answers with whole records.
class WholeOnlyStore : public CloudStore {
public:
    CloudAccount accountStatus() override { return CloudAccount::available; }
    std::string userRecordName() override { return "_user"; }
    void saveZone(const std::string&) override {}
    void deleteZone(const std::string&) override {}
    CloudChanges changes(const std::string&, const std::optional<std::string>&, bool) override {
        return {};
    }
    using CloudStore::records;
    // Overriding this overload hides the inherited ones, so the using line above is needed to keep
    // them callable on this class. Each requested name gets a record with an encrypted payload,
    // which the test looks for.
    CloudAnswers records(const std::vector<std::string>& names, const std::string&) override {
        CloudAnswers out;
        for (const auto& name : names) {
            out.emplace(name, CloudRecord{name,
                                          "ActionBatch",
                                          {},
                                          {{"payload", CloudValue::ofBytes("{}")}},
                                          std::nullopt});
        }
        return out;
    }
    CloudAnswers save(const std::vector<CloudRecord>&, const std::string&, bool) override {
        return {};
    }
    CloudDeleteAnswers remove(const std::vector<std::string>&, const std::string&) override {
        return {};
    }
};

TEST(CloudStoreValuesTest, AStoreWithoutALighterFetchAnswersWholeRecords) {
    WholeOnlyStore store;
    CloudStore& asStore = store;
    // The third argument asks for the lighter fetch. This store overrides only the two-argument
    // form, so the interface falls back to it and the payload is still there.
    const auto answers = asStore.records({"x"}, "zone", false);
    const auto& record = std::get<CloudRecord>(answers.at("x"));
    EXPECT_TRUE(record.encrypted.contains("payload"));
}

}  // namespace
}  // namespace quib::CloudNamesTest
