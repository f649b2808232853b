// The account models, their constructor and the option records of the
// account operations.

#include <gtest/gtest.h>

#include "core/validation.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "support/model_json.hpp"

namespace {

using namespace dbclient::vandrelv1;
using test_support::Json;
using test_support::MapOf;
using test_support::Text;

// Its four numbers all differ, so a decoder that mixed up two throughput fields would fail the
// checks on 1, 5, 100 and 50.
const char* kCurrent = R"({"current":{"throughput":{"blocks":1,"query":5,"read":100,"write":50}}})";

// A missing target and an explicit null both decode to a null pointer, and an undeclared member
// such as "extra" raises no error. Even "{}" yields a model, with both pointers null, because
// decoding does not enforce required fields.
TEST(AccountModels, DecodeCapacity) {
    struct Case {
        std::string json;
        bool current;
        bool target;
    };
    const Case cases[] = {
        {kCurrent, true, false},
        {R"({"current":{"throughput":{"blocks":1,"query":5,"read":100,"write":50}},"target":null})", true, false},
        {R"({"current":{"throughput":{"blocks":1,"query":5,"read":100,"write":50}},"target":{"throughput":{"blocks":2}},"extra":[1]})",
         true, true},
        {"{}", false, false},
    };
    for (const auto& c : cases) {
        auto m = MapOf(c.json);
        std::shared_ptr<CapacityThroughputInformation> model;
        // A null error means success. The ASSERT forms stop the test here, since the lines below
        // dereference the model.
        ASSERT_EQ(UnmarshalCapacityThroughputInformation(&m, model), nullptr) << c.json;
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->Current != nullptr, c.current) << c.json;
        EXPECT_EQ(model->Target != nullptr, c.target) << c.json;
        if (c.current) {
            // Throughput is dereferenced without a check, so a row that sets current to true must
            // carry a throughput object.
            const auto& t = *model->Current->Throughput;
            EXPECT_EQ(t.Blocks, 1);
            EXPECT_EQ(t.Query, 5);
            EXPECT_EQ(t.Read, 100);
            EXPECT_EQ(t.Write, 50);
        }
        if (c.target) {
            EXPECT_EQ(model->Target->Throughput->Blocks, 2);
            EXPECT_FALSE(model->Target->Throughput->Query.has_value());  // required, yet not checked
        }
    }
}

// Each decoding level puts its own prefix before the error from the level below. A bad "blocks"
// therefore reads as the current prefix, the throughput prefix, the property name and last the
// JSON complaint.
TEST(AccountModels, DecodingFaultsNestFromTheOutsideIn) {
    const std::string current = "error unmarshalling property 'current' as vandrelv1.CapacityThroughputInformationCurrent: ";
    const std::string throughput = "error unmarshalling property 'throughput' as vandrelv1.ThroughputInformation: ";
    struct Case {
        std::string json;
        std::string message;
    };
    // A rejected number is quoted in the message, as in "number 1.5", while a string or an array
    // is named by kind alone. The text "1" is not converted to an integer, and 1.5 is not rounded.
    const Case cases[] = {
        {R"({"current":5})", current + "json: cannot unmarshal number 5 into value of type map[string]core.RawJson"},
        {R"({"current":{"throughput":{"blocks":"1"}}})",
         current + throughput + "error unmarshalling property 'blocks': json: cannot unmarshal string into value of type int64"},
        {R"({"current":{"throughput":{"blocks":1.5}}})",
         current + throughput + "error unmarshalling property 'blocks': json: cannot unmarshal number 1.5 into value of type int64"},
        // The first bad member in field order wins.
        {R"({"target":7,"current":{"throughput":[]}})",
         current + throughput + "json: cannot unmarshal array into value of type map[string]core.RawJson"},
    };
    for (const auto& c : cases) {
        auto m = MapOf(c.json);
        // The destination starts out filled and a second pointer remembers the same object, so the
        // later comparison is one of identity: a failed decode must not reset or replace it.
        auto kept = std::make_shared<CapacityThroughputInformation>();
        auto before = kept;
        EXPECT_EQ(Text(UnmarshalCapacityThroughputInformation(&m, kept)), c.message) << c.json;
        EXPECT_EQ(kept, before) << c.json;  // the destination keeps what it held
    }
}

TEST(AccountModels, DecodeTheOtherResults) {
    auto ok = MapOf(R"({"ok":false})");
    std::shared_ptr<Ok> result;
    ASSERT_EQ(UnmarshalOk(&ok, result), nullptr);
    // An unset field would not compare equal to false, so this also proves that the member was
    // seen.
    EXPECT_EQ(result->Ok, false);

    auto events = MapOf(R"({"types":["management","data"]})");
    std::shared_ptr<AuvexEvents> auvex;
    ASSERT_EQ(UnmarshalAuvexEvents(&events, auvex), nullptr);
    EXPECT_EQ(*auvex->Types, (std::vector<std::string>{"management", "data"}));

    // The object here starts at "throughput", one level below the body in kCurrent, and no blocks
    // member is needed.
    auto current = MapOf(R"({"throughput":{"query":1,"read":2,"write":3}})");
    std::shared_ptr<CurrentThroughputInformation> now;
    ASSERT_EQ(UnmarshalCurrentThroughputInformation(&current, now), nullptr);
    EXPECT_EQ(now->Throughput->Write, 3);

    // Through the operations' entry: a whole body decoded with no property name.
    auto body = core::PropertyMap::Parse(std::string(kCurrent));
    ASSERT_TRUE(body.ok());
    std::shared_ptr<CapacityThroughputInformation> capacity;
    ASSERT_EQ(core::UnmarshalModel(*body, "", capacity, &UnmarshalCapacityThroughputInformation), nullptr);
    EXPECT_EQ(capacity->Current->Throughput->Read, 100);
    // An empty optional stands for a body that gave no map. It fails before any member is read,
    // although capacity still holds the model decoded above.
    std::optional<core::PropertyMap> none;
    EXPECT_EQ(Text(core::UnmarshalModel(none, "", capacity, &UnmarshalCapacityThroughputInformation)),
              "input to unmarshall is nil");
}

TEST(AccountModels, Encoding) {
    auto throughput = std::make_shared<ThroughputInformation>();
    throughput->Blocks = 1;
    // The smallest 64-bit integer has to be computed: in -9223372036854775808 the digits are read
    // first, as a positive number one above the signed maximum.
    throughput->Write = -9223372036854775807 - 1;
    struct Case {
        std::string json;
        std::string expected;
    };
    const Case cases[] = {
        {Json(Ok{}), "{}"},
        {Json(Ok{.Ok = false}), R"({"ok":false})"},
        {Json(AuvexEvents{}), R"({"types":null})"},
        {Json(AuvexEvents{.Types = std::make_shared<std::vector<std::string>>()}), R"({"types":[]})"},
        {Json(AuvexEvents{.Types = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"a<b"})}),
         R"({"types":["a\u003cb"]})"},
        {Json(CapacityThroughputInformation{}), R"({"current":null})"},
        {Json(CapacityThroughputInformation{
             .Current = std::make_shared<CapacityThroughputInformationCurrent>(
                 CapacityThroughputInformationCurrent{.Throughput = throughput}),
             .Target = std::make_shared<CapacityThroughputInformationTarget>()}),
         R"({"current":{"throughput":{"blocks":1,"query":null,"read":null,"write":-9223372036854775808}},"target":{"throughput":null}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.json, c.expected);
}

TEST(AccountModels, NewAuvexEventsSharesAndChecks) {
    VandrelV1 service;  // no base service: constructors never read it
    auto types = std::make_shared<std::vector<std::string>>();
    auto [model, err] = service.NewAuvexEvents(types);
    EXPECT_EQ(err, nullptr);
    ASSERT_NE(model, nullptr);
    // This compares pointers and not contents. Both lists would be empty at this point, so equal
    // contents would prove nothing about sharing.
    EXPECT_EQ(model->Types, types);
    types->push_back("data");
    EXPECT_EQ(model->Types->size(), 1u);  // the caller's later change shows

    auto [unset, failure] = service.NewAuvexEvents(nullptr);
    ASSERT_NE(unset, nullptr);  // the model comes back beside the error
    EXPECT_EQ(unset->Types, nullptr);
    // The key joins the type name and the field name, and the quoted tag names the rule that
    // failed.
    EXPECT_EQ(Text(failure),
              "required parameters failed validation:\n"
              "Key: 'AuvexEvents.Types' Error:Field validation for 'Types' failed on the 'required' tag");
}

TEST(AccountOptions, ConstructorsCopyScalarsAndShareLists) {
    VandrelV1 service;
    std::int64_t blocks = 15;
    auto put = service.NewPutCapacityThroughputConfigurationOptions(blocks);
    // The variable changes after construction, so the 15 read back can only come from a copy.
    blocks = 3;
    EXPECT_EQ(put->Blocks, 15);
    EXPECT_EQ(put->Headers, nullptr);

    auto types = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"management", "data"});
    auto post = service.NewPostAuvexEventsOptions(types);
    (*types)[1] = "changed";
    EXPECT_EQ((*post->Types)[1], "changed");
    // Unlike NewAuvexEvents, this constructor accepts a null list and reports nothing; the missing
    // value shows up only when ValidateStruct runs on the record.
    EXPECT_EQ(service.NewPostAuvexEventsOptions(nullptr)->Types, nullptr);

    EXPECT_EQ(service.NewGetCapacityThroughputInformationOptions()->Headers, nullptr);
    EXPECT_EQ(service.NewGetCurrentThroughputInformationOptions()->Headers, nullptr);
    EXPECT_EQ(service.NewGetAuvexEventsOptions()->Headers, nullptr);
}

TEST(AccountOptions, SettersChainReplaceAndShare) {
    PutCapacityThroughputConfigurationOptions put;
    auto first = std::make_shared<HeaderMap>(HeaderMap{{"a", "1"}});
    auto second = std::make_shared<HeaderMap>(HeaderMap{{"b", "2"}});
    // Binding the result by reference lets the next check compare addresses. A setter that
    // returned a copy would fail there, and later calls in the chain would miss the caller's
    // record.
    auto& same = put.SetBlocks(0).SetHeaders(first).SetHeaders(second);
    EXPECT_EQ(&same, &put);
    EXPECT_EQ(put.Blocks, 0);  // zero is a set value
    EXPECT_EQ(put.Headers, second);  // replaced, not merged

    PostAuvexEventsOptions post;
    auto types = std::make_shared<std::vector<std::string>>();
    // The list is filled only after the setter has run, so a size of 1 shows that the record holds
    // the caller's list.
    post.SetTypes(types);
    types->push_back("data");
    EXPECT_EQ(post.Types->size(), 1u);
}

TEST(AccountOptions, RequiredFieldsAreChecked) {
    const std::string put = "putCapacityThroughputConfigurationOptions";
    PutCapacityThroughputConfigurationOptions noBlocks;
    // The label passed as second argument heads the message, while the key line uses the type's
    // own name, which starts with a capital.
    EXPECT_EQ(Text(core::ValidateStruct(&noBlocks, put)),
              put + " failed validation:\nKey: 'PutCapacityThroughputConfigurationOptions.Blocks' "
                    "Error:Field validation for 'Blocks' failed on the 'required' tag");
    // Required means set, not nonzero: 0 satisfies the check that the untouched field failed.
    noBlocks.SetBlocks(0);
    EXPECT_EQ(core::ValidateStruct(&noBlocks, put), nullptr);

    PostAuvexEventsOptions post;
    EXPECT_EQ(Text(core::ValidateStruct(&post, "postAuvexEventsOptions")),
              "postAuvexEventsOptions failed validation:\nKey: 'PostAuvexEventsOptions.Types' "
              "Error:Field validation for 'Types' failed on the 'required' tag");
    // An empty list satisfies the rule too; only the null pointer failed it above.
    post.SetTypes(std::make_shared<std::vector<std::string>>());
    EXPECT_EQ(core::ValidateStruct(&post, "postAuvexEventsOptions"), nullptr);

    // Records without required fields are complete when empty.
    GetCapacityThroughputInformationOptions capacity;
    GetCurrentThroughputInformationOptions current;
    GetAuvexEventsOptions events;
    // The label "o" is arbitrary, because the expected result is no error and so no message.
    EXPECT_EQ(core::ValidateStruct(&capacity, "o"), nullptr);
    EXPECT_EQ(core::ValidateStruct(&current, "o"), nullptr);
    EXPECT_EQ(core::ValidateStruct(&events, "o"), nullptr);
}

}  // namespace
