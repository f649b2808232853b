// Documents and bulk requests: make a database, write a document and read it
// back, write several in one request, list them, and look at a failure. The
// service object comes from the external configuration, for example
//
//   VANDREL_URL=http://127.0.0.1:5984 VANDREL_AUTH_TYPE=noAuth ./documents_and_bulk example-docs

#include <iostream>
#include <string>

#include "dbclient/vandrelv1/vandrelv1.hpp"

using namespace dbclient::vandrelv1;

namespace {

int Fail(const std::string& step, const platform::ErrorPtr& err, const core::DetailedResponsePtr& response) {
    std::cerr << step << " failed: " << (err ? err->message() : "no result");
    if (response) std::cerr << " (status " << response->StatusCode << ")";
    std::cerr << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string db = argc > 1 ? argv[1] : "example-documents";

    // Service name "vandrel": the URL and the authenticator come from
    // VANDREL_URL, VANDREL_AUTH_TYPE and the other VANDREL_ properties.
    VandrelV1Options options;
    auto [service, configErr] = NewVandrelV1UsingExternalConfig(options);
    if (!service) return Fail("making the service object", configErr, nullptr);

    auto created = service->PutDatabase(service->NewPutDatabaseOptions(db));
    if (created.err) return Fail("PutDatabase", created.err, created.response);

    // One document: declared fields (ID) and properties of its own.
    auto greeting = std::make_shared<Document>();
    greeting->ID = "greeting";
    greeting->SetProperty("text", core::JsonValue("hello"));
    greeting->SetProperty("count", core::JsonValue(1));
    auto post = service->NewPostDocumentOptions(db);
    post->SetDocument(greeting);
    auto written = service->PostDocument(post);
    if (written.err) return Fail("PostDocument", written.err, written.response);
    std::cout << "wrote " << *written.result->ID << " at revision " << *written.result->Rev << " (status "
              << written.response->StatusCode << ")\n";

    auto read = service->GetDocument(service->NewGetDocumentOptions(db, "greeting"));
    if (read.err) return Fail("GetDocument", read.err, read.response);
    std::cout << "read back: text=" << read.result->GetProperty("text").value_or(nullptr).dump()
              << " rev=" << read.result->Rev.value_or("") << "\n";

    // Several documents in one request; each gets its own result.
    auto docs = std::make_shared<std::vector<Document>>();
    for (int i = 1; i <= 3; ++i) {
        Document item;
        item.ID = "item-" + std::to_string(i);
        item.SetProperty("n", core::JsonValue(i));
        docs->push_back(std::move(item));
    }
    auto bulk = service->NewPostBulkDocsOptions(db);
    bulk->SetBulkDocs(service->NewBulkDocs(docs).model);
    auto results = service->PostBulkDocs(bulk);
    if (results.err) return Fail("PostBulkDocs", results.err, results.response);
    for (const DocumentResult& result : *results.result)
        std::cout << "bulk: " << result.ID.value_or("?") << (result.Ok.value_or(false) ? " ok" : " failed") << "\n";

    auto all = service->NewPostAllDocsOptions(db);
    all->SetIncludeDocs(true);
    auto listed = service->PostAllDocs(all);
    if (listed.err) return Fail("PostAllDocs", listed.err, listed.response);
    std::cout << "all documents: " << *listed.result->TotalRows << "\n";
    for (const DocsResultRow& row : *listed.result->Rows) std::cout << "  " << row.ID.value_or("?") << "\n";

    // A failure: the error's text, and the detailed response with the status
    // and the server's JSON error body.
    auto missing = service->GetDocument(service->NewGetDocumentOptions(db, "no-such-document"));
    if (!missing.err || !missing.response) {
        std::cerr << "reading a missing document should fail\n";
        return 1;
    }
    std::cout << "a missing document: " << missing.err->message() << ", status " << missing.response->StatusCode;
    if (const nlohmann::json* body = missing.response->GetResultAsMap()) std::cout << ", body " << body->dump();
    std::cout << "\n";

    auto dropped = service->DeleteDatabase(service->NewDeleteDatabaseOptions(db));
    if (dropped.err) return Fail("DeleteDatabase", dropped.err, dropped.response);
    std::cout << "done\n";
    return 0;
}
