// A view and a selector query: a design document with a map-reduce view,
// the view queried by key range, grouped and as a stream, then an index and
// a selector query over it, and a call cancelled through its context.
//
//   VANDREL_URL=http://127.0.0.1:5984 VANDREL_AUTH_TYPE=noAuth ./view_and_selector example-views

#include <iostream>
#include <string>

#include "dbclient/vandrelv1/vandrelv1.hpp"

using namespace dbclient::vandrelv1;
using core::JsonValue;

namespace {

int Fail(const std::string& step, const platform::ErrorPtr& err, const core::DetailedResponsePtr& response) {
    std::cerr << step << " failed: " << (err ? err->message() : "no result");
    if (response) std::cerr << " (status " << response->StatusCode << ")";
    std::cerr << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string db = argc > 1 ? argv[1] : "example-views";
    VandrelV1Options options;
    auto [service, configErr] = NewVandrelV1UsingExternalConfig(options);
    if (!service) return Fail("making the service object", configErr, nullptr);

    auto created = service->PutDatabase(service->NewPutDatabaseOptions(db));
    if (created.err) return Fail("PutDatabase", created.err, created.response);
    auto docs = std::make_shared<std::vector<Document>>();
    const char* colours[] = {"red", "green", "red", "blue", "red"};
    for (int i = 0; i < 5; ++i) {
        Document fruit;
        fruit.ID = "fruit-" + std::to_string(i);
        fruit.SetProperty("colour", JsonValue(colours[i]));
        fruit.SetProperty("weight", JsonValue(100 + 10 * i));
        docs->push_back(std::move(fruit));
    }
    auto bulk = service->NewPostBulkDocsOptions(db);
    bulk->SetBulkDocs(service->NewBulkDocs(docs).model);
    if (auto written = service->PostBulkDocs(bulk); written.err) return Fail("PostBulkDocs", written.err, written.response);

    // A view: colour to weight, summed by the reduce function.
    auto view = service->NewDesignDocumentViewsMapReduce("function (doc) { emit(doc.colour, doc.weight); }");
    if (view.err) return Fail("NewDesignDocumentViewsMapReduce", view.err, nullptr);
    view.model->Reduce = "_sum";
    auto ddoc = std::make_shared<DesignDocument>();
    ddoc->Views = std::make_shared<std::map<std::string, DesignDocumentViewsMapReduce>>();
    (*ddoc->Views)["by-colour"] = *view.model;
    auto put = service->PutDesignDocument(service->NewPutDesignDocumentOptions(db, "fruit", ddoc));
    if (put.err) return Fail("PutDesignDocument", put.err, put.response);

    // Rows of one key, without the reduce step.
    auto reds = service->NewPostViewOptions(db, "fruit", "by-colour");
    reds->SetKey(std::make_shared<JsonValue>("red")).SetReduce(false);
    auto rows = service->PostView(reds);
    if (rows.err) return Fail("PostView", rows.err, rows.response);
    std::cout << "red fruit:";
    for (const ViewResultRow& row : *rows.result->Rows) std::cout << " " << row.ID.value_or("?");
    std::cout << "\n";

    // Grouped by key, reduced.
    auto grouped = service->NewPostViewOptions(db, "fruit", "by-colour");
    grouped->SetGroup(true);
    auto sums = service->PostView(grouped);
    if (sums.err) return Fail("PostView", sums.err, sums.response);
    for (const ViewResultRow& row : *sums.result->Rows)
        std::cout << "weight of " << row.Key->get<std::string>() << ": " << row.Value->dump() << "\n";

    // The same query as a stream: the answer's bytes, unread until the caller
    // reads them, closed by the caller.
    auto stream = service->PostViewAsStream(grouped);
    if (stream.err) return Fail("PostViewAsStream", stream.err, stream.response);
    auto text = platform::http::ReadAll(*stream.result);
    stream.result->Close();
    if (!text.ok()) return Fail("reading the stream", text.error(), nullptr);
    std::cout << "as a stream: " << text->size() << " bytes of JSON\n";

    // A selector query over an index of "weight".
    auto definition = std::make_shared<IndexDefinition>();
    definition->Fields = std::make_shared<std::vector<IndexField>>(1);
    (*definition->Fields)[0].SetProperty("weight", "asc");
    auto index = service->NewPostIndexOptions(db, definition);
    index->SetName("by-weight").SetType("json");
    if (auto made = service->PostIndex(index); made.err) return Fail("PostIndex", made.err, made.response);
    auto selector = std::make_shared<std::map<std::string, JsonValue>>();
    (*selector)["weight"] = JsonValue::parse(R"({"$gte": 120})");
    auto find = service->NewPostFindOptions(db, selector);
    find->SetFields(std::make_shared<std::vector<std::string>>(std::vector<std::string>{"_id", "weight"}));
    auto found = service->PostFind(find);
    if (found.err) return Fail("PostFind", found.err, found.response);
    std::cout << "weighing 120 or more:";
    for (const Document& doc : *found.result->Docs) std::cout << " " << doc.ID.value_or("?");
    std::cout << "\n";

    // Cancelling: a call whose context has ended sends nothing and fails with
    // the context's error; a context may also carry a deadline
    // (Context::WithTimeout) or be cancelled from another thread.
    auto ctx = platform::http::Context::WithCancel(platform::http::Context::Background());
    ctx->Cancel();
    auto cancelled = service->PostFindWithContext(ctx, find);
    if (!cancelled.err) {
        std::cerr << "a cancelled call should fail\n";
        return 1;
    }
    std::cout << "cancelled: " << cancelled.err->message() << "\n";

    auto dropped = service->DeleteDatabase(service->NewDeleteDatabaseOptions(db));
    if (dropped.err) return Fail("DeleteDatabase", dropped.err, dropped.response);
    std::cout << "done\n";
    return 0;
}
