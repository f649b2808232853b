// The server, database, change-feed and monitoring models (decoding,
// encoding, the failure texts) and the option records of their operations
// (constructors, setters, sharing).

#include <gtest/gtest.h>

#include <functional>

#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "support/model_json.hpp"

namespace {

using namespace dbclient::vandrelv1;
using test_support::Json;
using test_support::MapOf;

// Decodes `json` with the model's decoder; the error text, or "" on success.
template <class M>
std::string DecodeError(const std::string& json, platform::ErrorPtr (*decoder)(core::PropertyMap*, std::shared_ptr<M>&)) {
    // The decoder takes the map by pointer, so the parsed object needs a named local whose address
    // can be passed.
    auto m = MapOf(json);
    // M is deduced from the decoder argument, so callers pass only the function. The decoded model
    // is dropped here, since only the error text matters.
    std::shared_ptr<M> model;
    auto err = decoder(&m, model);
    return err ? err->message() : "";
}

// Decodes a feed whose faults could hide at four depths: the result, its items, their changes and
// the embedded document. It then decodes an empty feed into the same pointer.
TEST(ServerModels, ChangesResultDecodesEveryLevel) {
    auto m = MapOf(R"({"last_seq":"3-g1AAAA","pending":0,"results":[
        {"seq":"1-a","id":"doc1","changes":[{"rev":"1-x"}],"deleted":true},
        {"seq":"2-b","id":"doc2","changes":[{"rev":"2-y"},{"rev":"2-z"}],
         "doc":{"_id":"doc2","_rev":"2-y","n":9007199254740993,"nested":{"a":[1,"b",null]}}}]})");
    std::shared_ptr<ChangesResult> result;
    ASSERT_EQ(UnmarshalChangesResult(&m, result), nullptr);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->LastSeq, "3-g1AAAA");
    EXPECT_EQ(result->Pending, 0);
    ASSERT_TRUE(result->Results);
    // The size is asserted, not expected, because the indexing below would read past the end of a
    // shorter list.
    ASSERT_EQ(result->Results->size(), 2u);
    const auto& first = (*result->Results)[0];
    EXPECT_EQ(first.ID, "doc1");
    EXPECT_EQ(first.Seq, "1-a");
    EXPECT_EQ(first.Deleted, true);
    // The first item carries no "doc" member, and that must show as a null pointer rather than as
    // an empty document.
    EXPECT_EQ(first.Doc, nullptr);
    ASSERT_TRUE(first.Changes);
    EXPECT_EQ((*first.Changes)[0].Rev, "1-x");
    // The document keeps the members it does not declare as extras.
    const auto& second = (*result->Results)[1];
    ASSERT_TRUE(second.Doc);
    EXPECT_EQ(second.Doc->ID, "doc2");
    EXPECT_EQ(second.Doc->Rev, "2-y");
    ASSERT_TRUE(second.Doc->GetProperty("n"));
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: a decoder that went through double
    // would give 9007199254740992 and fail here. Extras must therefore keep integers as integers.
    EXPECT_EQ(*second.Doc->GetProperty("n"), core::JsonValue(9007199254740993LL));
    // Encoding puts the extras back beside the declared members, so the document comes out as it
    // went in, with the mixed array and its null intact.
    EXPECT_EQ(Json(*second.Doc), R"({"_id":"doc2","_rev":"2-y","n":9007199254740993,"nested":{"a":[1,"b",null]}})");
    EXPECT_EQ(second.Changes->size(), 2u);

    // An empty feed: a set empty list, not an unset one.
    m = MapOf(R"({"last_seq":"0","pending":0,"results":[]})");
    // result still points to the two-item model from above. The decoder has to leave a model built
    // from this input alone, otherwise the old items would show up in the checks below.
    ASSERT_EQ(UnmarshalChangesResult(&m, result), nullptr);
    ASSERT_TRUE(result->Results);
    EXPECT_TRUE(result->Results->empty());
    EXPECT_EQ(Json(*result), R"({"last_seq":"0","pending":0,"results":[]})");
}

// Runs one decoder per row on input with a single member of the wrong kind and compares the whole
// error text. A sequence or pid given as a JSON number is refused, not converted to text.
TEST(ServerModels, SequencesAreTextsAndOtherKindFaultsNameTheirKey) {
    // Builds the innermost part of the message. The number is repeated as it stands in the input,
    // so notText("5") ends a row whose input holds 5.
    auto notText = [](const std::string& number) {
        return "json: cannot unmarshal number " + number + " into value of type string";
    };
    // Each row needs DecodeError for its own model type. Wrapping the call in a std::function that
    // returns the text gives all rows one type, so they fit in a single array.
    struct Case {
        std::string name;
        std::function<std::string()> decode;
        std::string message;
    } cases[] = {
        {"ChangesResult.last_seq", [] { return DecodeError(R"({"last_seq":5})", UnmarshalChangesResult); },
         "error unmarshalling property 'last_seq': " + notText("5")},
        {"ChangesResultItem.seq", [] { return DecodeError(R"({"seq":7})", UnmarshalChangesResultItem); },
         "error unmarshalling property 'seq': " + notText("7")},
        {"DbUpdates.last_seq", [] { return DecodeError(R"({"last_seq":1})", UnmarshalDbUpdates); },
         "error unmarshalling property 'last_seq': " + notText("1")},
        {"DbEvent.seq", [] { return DecodeError(R"({"db_name":"a","seq":1})", UnmarshalDbEvent); },
         "error unmarshalling property 'seq': " + notText("1")},
        {"DatabaseInformation.update_seq",
         [] { return DecodeError(R"({"update_seq":12})", UnmarshalDatabaseInformation); },
         "error unmarshalling property 'update_seq': " + notText("12")},
        {"DatabaseInformation.committed_update_seq",
         [] { return DecodeError(R"({"committed_update_seq":12})", UnmarshalDatabaseInformation); },
         "error unmarshalling property 'committed_update_seq': " + notText("12")},
        {"DatabaseInformation.compacted_seq",
         [] { return DecodeError(R"({"compacted_seq":12})", UnmarshalDatabaseInformation); },
         "error unmarshalling property 'compacted_seq': " + notText("12")},
        {"ActiveTask.pid", [] { return DecodeError(R"({"database":"d","pid":42})", UnmarshalActiveTask); },
         "error unmarshalling property 'pid': " + notText("42")},
        {"ActiveTask.started_on",
         [] { return DecodeError(R"({"started_on":"yesterday"})", UnmarshalActiveTask); },
         "error unmarshalling property 'started_on': json: cannot unmarshal string into value of type int64"},
        // Nested faults wrap from the outside in.
        {"ChangesResult.results[].changes[].rev",
         [] { return DecodeError(R"({"results":[{"changes":[{"rev":1}]}]})", UnmarshalChangesResult); },
         "error unmarshalling property 'results' as []vandrelv1.ChangesResultItem: "
         "error unmarshalling property 'changes' as []vandrelv1.Change: "
         "error unmarshalling property 'rev': " + notText("1")},
        {"DbsInfoResult.info.sizes.file",
         [] { return DecodeError(R"({"key":"a","info":{"sizes":{"file":"big"}}})", UnmarshalDbsInfoResult); },
         "error unmarshalling property 'info' as vandrelv1.DatabaseInformation: "
         "error unmarshalling property 'sizes' as vandrelv1.ContentInformationSizes: "
         "error unmarshalling property 'file': json: cannot unmarshal string into value of type int64"},
        {"ServerInformation.vendor", [] { return DecodeError(R"({"vendor":"me"})", UnmarshalServerInformation); },
         "error unmarshalling property 'vendor' as vandrelv1.ServerVendor: "
         "json: cannot unmarshal string into value of type map[string]core.RawJson"},
        {"MembershipInformation.all_nodes",
         [] { return DecodeError(R"({"all_nodes":"n1"})", UnmarshalMembershipInformation); },
         "error unmarshalling property 'all_nodes': json: cannot unmarshal string into value of type []string"},
    };
    // EXPECT keeps the loop going after a mismatch, and the row's name tells which decoder and key
    // went wrong.
    for (const auto& c : cases) EXPECT_EQ(c.decode(), c.message) << c.name;
}

// Covers both shapes of an entry: a key whose info is absent, and a key with the database's full
// information.
TEST(ServerModels, DbsInfoEntryWithoutInfoAndFullDatabaseInformation) {
    auto m = MapOf(R"({"key":"gone","error":"not_found"})");
    std::shared_ptr<DbsInfoResult> entry;
    ASSERT_EQ(UnmarshalDbsInfoResult(&m, entry), nullptr);
    EXPECT_EQ(entry->Key, "gone");
    EXPECT_EQ(entry->Info, nullptr);
    // The input's "error" member does not come back, and the unset Info is left out rather than
    // written as null. Only the key remains.
    EXPECT_EQ(Json(*entry), R"({"key":"gone"})");

    m = MapOf(R"({"key":"db","info":{"cluster":{"n":3,"q":16,"r":2,"w":2},"compact_running":false,
        "db_name":"db","disk_format_version":8,"doc_count":5,"doc_del_count":1,"engine":"couch_bt_engine",
        "props":{"partitioned":true},"sizes":{"active":10,"external":20,"file":30},
        "update_seq":"6-abc","uuid":"u1"}})");
    // entry is reused after a decode that left Info null, so a set Info below can come only from
    // this input.
    ASSERT_EQ(UnmarshalDbsInfoResult(&m, entry), nullptr);
    ASSERT_TRUE(entry->Info);
    const auto& info = *entry->Info;
    // The three nested models are held by pointer. Asserting them together ends the test here
    // instead of dereferencing a null one further down.
    ASSERT_TRUE(info.Cluster && info.Props && info.Sizes);
    EXPECT_EQ(info.Cluster->Q, 16);
    EXPECT_EQ(info.CompactRunning, false);
    EXPECT_EQ(info.Props->Partitioned, true);
    EXPECT_EQ(info.Sizes->File, 30);
    EXPECT_EQ(info.UpdateSeq, "6-abc");
    // The input has update_seq but no committed_update_seq. The second must stay unset, not become
    // an empty text, and so it is also absent from the encoding below.
    EXPECT_FALSE(info.CommittedUpdateSeq.has_value());
    // Field order, optional fields left out when unset.
    EXPECT_EQ(Json(info), R"({"cluster":{"n":3,"q":16,"r":2,"w":2},"compact_running":false,"db_name":"db",)"
                          R"("disk_format_version":8,"doc_count":5,"doc_del_count":1,"engine":"couch_bt_engine",)"
                          R"("props":{"partitioned":true},"sizes":{"active":10,"external":20,"file":30},)"
                          R"("update_seq":"6-abc","uuid":"u1"})");
}

// Fixes the encoding rule that callers depend on: a required field is always written, as null when
// unset, while an unset optional field disappears.
TEST(ServerModels, EncodingOfRequiredAndOptionalFields) {
    // Decodes and re-encodes in one step. It uses EXPECT because gtest's ASSERT macros return
    // without a value and cannot stand in a lambda that returns a string; the check on up then
    // avoids a null dereference after a failure.
    auto seeds = [](const std::string& json) {
        auto m = MapOf(json);
        std::shared_ptr<UpInformation> up;
        EXPECT_EQ(UnmarshalUpInformation(&m, up), nullptr) << json;
        return up ? Json(*up) : "";
    };
    // Seeds holds any JSON value, so an object, a list or null passes through unchanged. A missing
    // member and an explicit null can no longer be told apart after encoding: both rows below come
    // out as "seeds":null.
    EXPECT_EQ(seeds(R"({"seeds":{},"status":"ok"})"), R"({"seeds":{},"status":"ok"})");
    EXPECT_EQ(seeds(R"({"status":"ok"})"), R"({"seeds":null,"status":"ok"})");
    EXPECT_EQ(seeds(R"({"seeds":null,"status":"ok"})"), R"({"seeds":null,"status":"ok"})");
    EXPECT_EQ(seeds(R"({"seeds":[1,"a",true],"status":"ok"})"), R"({"seeds":[1,"a",true],"status":"ok"})");

    ServerVendor vendor;
    vendor.Name = "The Apache Software Foundation";
    // Variant is unset here and is missing from the text, so the vendor's optional fields follow
    // the leave-out rule.
    EXPECT_EQ(Json(vendor), R"({"name":"The Apache Software Foundation"})");

    // Every field of these is required: written, as null when unset.
    EXPECT_EQ(Json(ServerInformation{}),
              R"({"couchdb":null,"features":null,"vendor":null,"version":null,"features_flags":null})");
    // ActiveTask also has Progress and Status. Neither appears in this text, because they are
    // optional; the six members shown as null are the required ones.
    EXPECT_EQ(Json(ActiveTask{}),
              R"({"database":null,"node":null,"pid":null,"started_on":null,"type":null,"updated_on":null})");
    EXPECT_EQ(Json(ApiKeysResult{}), R"({"ok":null,"key":null,"password":null})");
    // Mixes set and unset fields: the empty list and false are values and get written, id and seq
    // are required and become null, and the unset document is left out.
    ChangesResultItem item;
    item.Changes = std::make_shared<std::vector<Change>>();
    item.Deleted = false;
    EXPECT_EQ(Json(item), R"({"changes":[],"deleted":false,"id":null,"seq":null})");
}

// Feeds the decoders answers with members beyond those checked, such as git_sha and
// design_document. Such members must not make decoding fail.
TEST(ServerModels, ServerAnswersAsCouchdbWritesThem) {
    auto m = MapOf(R"({"couchdb":"Welcome","version":"3.3.3","git_sha":"40afbcfc7",
        "uuid":"x","features":["access-ready","partitioned"],"features_flags":[],
        "vendor":{"name":"The Apache Software Foundation"}})");
    std::shared_ptr<ServerInformation> server;
    ASSERT_EQ(UnmarshalServerInformation(&m, server), nullptr);
    EXPECT_EQ(server->Couchdb, "Welcome");
    EXPECT_EQ(server->Version, "3.3.3");
    EXPECT_EQ(*server->Features, (std::vector<std::string>{"access-ready", "partitioned"}));
    // An empty features_flags list must arrive as a set list, which the encoder can tell from the
    // null it writes for an unset one.
    ASSERT_TRUE(server->FeaturesFlags);
    EXPECT_TRUE(server->FeaturesFlags->empty());
    EXPECT_EQ(server->Vendor->Name, "The Apache Software Foundation");
    EXPECT_FALSE(server->Vendor->Variant.has_value());

    m = MapOf(R"({"changes_done":10,"database":"shards/00000000-1fffffff/db.1","node":"n1@127.0.0.1",
        "pid":"<0.1.0>","progress":50,"started_on":1700000000,"total_changes":20,"type":"indexer",
        "updated_on":1700000060,"design_document":"_design/x"})");
    std::shared_ptr<ActiveTask> task;
    ASSERT_EQ(UnmarshalActiveTask(&m, task), nullptr);
    EXPECT_EQ(task->Pid, "<0.1.0>");
    EXPECT_EQ(task->StartedOn, 1700000000);
    EXPECT_EQ(task->Progress, 50);
    // The task input has no "status" member, so the field stays unset although its neighbours are
    // filled.
    EXPECT_FALSE(task->Status.has_value());

    m = MapOf(R"({"last_seq":"9-x","results":[{"account":"acc","db_name":"a","seq":"1-q","type":"created"}]})");
    std::shared_ptr<DbUpdates> updates;
    ASSERT_EQ(UnmarshalDbUpdates(&m, updates), nullptr);
    ASSERT_EQ(updates->Results->size(), 1u);
    EXPECT_EQ((*updates->Results)[0].Account, "acc");
    EXPECT_EQ((*updates->Results)[0].Type, "created");
}

// --- option records

TEST(ServerOptions, ConstructorsSetOnlyTheRequiredFields) {
    VandrelV1 service;  // never set up: the constructors do not read it
    // Count is optional and the constructor takes no argument for it, so it starts unset. The
    // request then carries no count parameter until SetCount is called.
    auto uuids = service.NewGetUuidsOptions();
    ASSERT_TRUE(uuids);
    EXPECT_FALSE(uuids->Count.has_value());
    EXPECT_EQ(uuids->Headers, nullptr);

    auto changes = service.NewPostChangesOptions("db");
    EXPECT_EQ(changes->Db, "db");
    EXPECT_EQ(changes->DocIds, nullptr);
    EXPECT_FALSE(changes->Feed.has_value());
    EXPECT_EQ(changes->Headers, nullptr);

    // An empty name is a set empty text; the operation refuses it later.
    auto info = service.NewGetDatabaseInformationOptions("");
    ASSERT_TRUE(info->Db.has_value());
    EXPECT_EQ(*info->Db, "");

    // The constructor keeps the caller's pointer. The entry pushed afterwards is therefore visible
    // through the record, and whoever reuses a list for two records changes both.
    auto keys = std::make_shared<std::vector<std::string>>();
    auto dbsInfo = service.NewPostDbsInfoOptions(keys);
    EXPECT_EQ(dbsInfo->Keys, keys);  // the caller's list, shared
    keys->push_back("added later");
    EXPECT_EQ(dbsInfo->Keys->size(), 1u);
    // A null list is accepted here and kept as null. PostDbsInfo is the one that refuses it, with
    // its 'required' failure.
    EXPECT_EQ(service.NewPostDbsInfoOptions(nullptr)->Keys, nullptr);

    EXPECT_EQ(service.NewHeadDatabaseOptions("a")->Db, "a");
    EXPECT_EQ(service.NewDeleteDatabaseOptions("b")->Db, "b");
    auto put = service.NewPutDatabaseOptions("c");
    EXPECT_EQ(put->Db, "c");
    EXPECT_FALSE(put->Partitioned.has_value());
    EXPECT_FALSE(put->Q.has_value());
    // The option records are temporaries, but the braced list copies each Headers pointer, and
    // those copies last for the whole loop.
    for (const auto& headers : {service.NewGetServerInformationOptions()->Headers,
                                service.NewGetMembershipInformationOptions()->Headers,
                                service.NewGetDbUpdatesOptions()->Headers, service.NewHeadUpInformationOptions()->Headers,
                                service.NewGetActiveTasksOptions()->Headers, service.NewGetUpInformationOptions()->Headers,
                                service.NewGetAllDbsOptions()->Headers})
        EXPECT_EQ(headers, nullptr);
}

// Checks the setters' contract: they return the record itself for chaining, a zero or false counts
// as set, and lists and maps stay shared with the caller.
TEST(ServerOptions, SettersChainCopyScalarsAndShareTheRest) {
    VandrelV1 service;
    auto all = service.NewGetAllDbsOptions();
    GetAllDbsOptions& same = all->SetLimit(10).SetDescending(false).SetStartkey("\"a\"").SetSkip(0);
    // Equal addresses show that the chain worked on the record itself; a setter returning a copy
    // would lose every value after the first call.
    EXPECT_EQ(&same, all.get());
    EXPECT_EQ(all->Limit, 10);
    ASSERT_TRUE(all->Descending.has_value());  // false is a set value
    EXPECT_FALSE(*all->Descending);
    EXPECT_EQ(all->Skip, 0);
    EXPECT_EQ(all->Startkey, "\"a\"");

    // The two maps have different keys, so a merge would hold both A and B. Comparing pointers
    // shows that the second map simply took the first one's place.
    auto first = std::make_shared<HeaderMap>(HeaderMap{{"A", "1"}});
    auto second = std::make_shared<HeaderMap>(HeaderMap{{"B", "2"}});
    all->SetHeaders(first).SetHeaders(second);
    EXPECT_EQ(all->Headers, second);  // replaced, not merged

    auto changes = service.NewPostChangesOptions("db");
    // One list serves as both DocIds and Fields. The "b" pushed after the setters ran raises the
    // size seen through DocIds from 1 to 2, and Fields still is the same object.
    auto ids = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"a"});
    auto selector = std::make_shared<std::map<std::string, core::JsonValue>>();
    changes->SetDocIds(ids).SetFields(ids).SetSelector(selector).SetIncludeDocs(true).SetTimeout(0).SetLastEventID("7");
    ids->push_back("b");
    EXPECT_EQ(changes->DocIds->size(), 2u);
    EXPECT_EQ(changes->Fields, ids);
    EXPECT_EQ(changes->Selector, selector);
    EXPECT_EQ(changes->IncludeDocs, true);
    // Zero is kept as a set timeout, so it is not confused with leaving the timeout to the server.
    EXPECT_EQ(changes->Timeout, 0);
    EXPECT_EQ(changes->LastEventID, "7");
}

}  // namespace
