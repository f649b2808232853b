/*
 * Defines the decoders for design documents, view results, selector-query results and index
 * answers, and builds three definitions that each need just one text. The builders share one path:
 * a member pointer tells WithText which model to make and which field to fill, and detail::Checked
 * turns the filled model into the ModelAndError the caller gets.
 */
#include "dbclient/vandrelv1/models/design.hpp"

#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "vandrelv1/detail/checked_model.hpp"

namespace dbclient::vandrelv1 {

VANDREL_DEFINE_DECODER(DesignDocumentOptions)
VANDREL_DEFINE_DECODER(DesignDocumentViewsMapReduce)
VANDREL_DEFINE_DECODER(Analyzer)
VANDREL_DEFINE_DECODER(AnalyzerConfiguration)
VANDREL_DEFINE_DECODER(SearchIndexDefinition)
VANDREL_DEFINE_DECODER(GeoIndexDefinition)
VANDREL_DEFINE_DECODER(DesignDocument)
VANDREL_DEFINE_DECODER(DesignDocumentViewIndex)
VANDREL_DEFINE_DECODER(DesignDocumentInformation)
VANDREL_DEFINE_DECODER(ViewResultRow)
VANDREL_DEFINE_DECODER(ViewResult)
VANDREL_DEFINE_DECODER(ViewQueriesResult)
VANDREL_DEFINE_DECODER(ExecutionStats)
VANDREL_DEFINE_DECODER(FindResult)
VANDREL_DEFINE_DECODER(IndexTextOperatorDefaultField)
VANDREL_DEFINE_DECODER(IndexField)
VANDREL_DEFINE_DECODER(IndexDefinition)
VANDREL_DEFINE_DECODER(IndexInformation)
VANDREL_DEFINE_DECODER(IndexesInformation)
VANDREL_DEFINE_DECODER(IndexResult)
VANDREL_DEFINE_DECODER(ExplainResultRange)
VANDREL_DEFINE_DECODER(ExplainResult)

namespace {

// The three definitions whose one required field is their text argument.
template <class M>
ModelAndError<M> WithText(std::optional<std::string> M::*member, std::string text) {
    // M comes from the member pointer: &GeoIndexDefinition::Index makes a GeoIndexDefinition, with
    // no type named at the call.
    auto model = std::make_shared<M>();
    (*model).*member = std::move(text);
    // The field is set even for an empty text, which engages the optional, so Checked sees an
    // empty string and not a missing value.
    return detail::Checked(std::move(model));
}

}  // namespace

ModelAndError<DesignDocumentViewsMapReduce> VandrelV1::NewDesignDocumentViewsMapReduce(std::string mapVar) const {
    return WithText(&DesignDocumentViewsMapReduce::Map, std::move(mapVar));
}

ModelAndError<GeoIndexDefinition> VandrelV1::NewGeoIndexDefinition(std::string index) const {
    return WithText(&GeoIndexDefinition::Index, std::move(index));
}

ModelAndError<SearchIndexDefinition> VandrelV1::NewSearchIndexDefinition(std::string index) const {
    return WithText(&SearchIndexDefinition::Index, std::move(index));
}

}  // namespace dbclient::vandrelv1
