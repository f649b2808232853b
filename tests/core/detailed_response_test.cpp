// The detailed response's accessors and JSON form.

#include <gtest/gtest.h>

#include "core/detailed_response.hpp"
#include "core/model/property_map.hpp"
#include "platform/http/body.hpp"

namespace {

TEST(DetailedResponse, StringWritesEveryFieldIndentedByFourBlanks) {
    core::DetailedResponse response;
    response.StatusCode = 404;
    response.Headers.Add("content-type", "text/plain");
    response.RawResult = std::string("not found");
    EXPECT_EQ(response.String(),
              "{\n"
              "    \"StatusCode\": 404,\n"
              "    \"Headers\": {\n"
              "        \"Content-Type\": [\n"
              "            \"text/plain\"\n"
              "        ]\n"
              "    },\n"
              "    \"Result\": null,\n"
              "    \"RawResult\": \"bm90IGZvdW5k\"\n"
              "}\n");
}

TEST(DetailedResponse, StringOfDecodedResultsAndOfValuesWithoutJsonForm) {
    core::DetailedResponse response;
    response.StatusCode = 200;
    response.Result = nlohmann::json{{"ok", true}};
    EXPECT_NE(response.String().find("\"Result\": {\n        \"ok\": true\n    }"), std::string::npos)
        << response.String();

    auto raw = core::PropertyMap::Parse(std::string(R"({"b":[1, 2],"a":"x"})"));
    ASSERT_TRUE(raw.ok() && raw->has_value());
    response.Result = **raw;
    EXPECT_NE(response.String().find("\"Result\": {\n        \"b\": [\n            1,\n            2\n        ],\n"
                                     "        \"a\": \"x\"\n    }"),
              std::string::npos)
        << response.String();

    // As an operation keeps it after a decoding failure.
    response.Result = std::make_shared<core::PropertyMap>(**raw);
    EXPECT_NE(response.String().find("\"Result\": {\n        \"b\": [\n"), std::string::npos) << response.String();
    response.Result = std::shared_ptr<core::RawList>();
    EXPECT_NE(response.String().find("\"Result\": null"), std::string::npos) << response.String();

    struct Opaque {};
    response.Result = Opaque{};
    EXPECT_EQ(response.String().rfind("Error marshalling DetailedResponse instance: ", 0), 0u);
}

TEST(DetailedResponse, ResultAsMapOnlyForADecodedObject) {
    core::DetailedResponse response;
    EXPECT_EQ(response.GetResultAsMap(), nullptr);
    response.Result = nlohmann::json{{"error", "not_found"}};
    ASSERT_NE(response.GetResultAsMap(), nullptr);
    EXPECT_EQ((*response.GetResultAsMap())["error"], "not_found");
    response.Result = nlohmann::json::array();
    EXPECT_EQ(response.GetResultAsMap(), nullptr);
    response.Result = platform::http::MemoryBody("x");
    EXPECT_EQ(response.GetResultAsMap(), nullptr);
    response.Result = std::string("bytes");
    EXPECT_EQ(response.GetResultAsMap(), nullptr);
}

}  // namespace
