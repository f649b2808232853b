#pragma once
// Search, geospatial and partition models: full-text search results and
// index state, geospatial query results and index statistics, and the
// information of one partition of a partitioned database.

#include "dbclient/vandrelv1/models/model_support.hpp"
#include "dbclient/vandrelv1/models/document.hpp"
#include "dbclient/vandrelv1/models/geojson.hpp"

namespace dbclient::vandrelv1 {

// Per field name, per value or range name, the number of matches.
using SearchFacetCounts = std::map<std::string, std::map<std::string, std::int64_t>>;

// The tokens into which an analyzer splits a text.
struct SearchAnalyzeResult {
    CORE_RECORD(vandrelv1, SearchAnalyzeResult)
    std::shared_ptr<std::vector<std::string>> Tokens;

    CORE_FIELDS { return std::tuple{CORE_FIELD(Tokens, "tokens", core::Required)}; }
};

// One match of a search: the stored fields, the highlighted fragments and,
// when asked for, the document. Its member `Fields` names the table
// `FieldTable()`.
struct SearchResultRow {
    CORE_RECORD(vandrelv1, SearchResultRow)
    std::shared_ptr<Document> Doc;
    std::shared_ptr<std::map<std::string, core::JsonValue>> Fields;
    std::shared_ptr<std::map<std::string, std::vector<std::string>>> Highlights;
    std::optional<std::string> ID;

    CORE_FIELD_TABLE {
        return std::tuple{
            CORE_FIELD(Doc, "doc"),
            CORE_FIELD(Fields, "fields", core::Required),
            CORE_FIELD(Highlights, "highlights"),
            CORE_FIELD(ID, "id", core::Required),
        };
    }
};

// One group of a grouped search.
struct SearchResultProperties {
    CORE_RECORD(vandrelv1, SearchResultProperties)
    std::optional<std::int64_t> TotalRows;
    std::optional<std::string> Bookmark;
    std::optional<std::string> By;
    std::shared_ptr<SearchFacetCounts> Counts;
    std::shared_ptr<SearchFacetCounts> Ranges;
    std::shared_ptr<std::vector<SearchResultRow>> Rows;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(TotalRows, "total_rows", core::Required),
            CORE_FIELD(Bookmark, "bookmark"),
            CORE_FIELD(By, "by"),
            CORE_FIELD(Counts, "counts"),
            CORE_FIELD(Ranges, "ranges"),
            CORE_FIELD(Rows, "rows"),
        };
    }
};

// The result of a search: matches, the next page's bookmark, the rows, and
// for grouped, counted or ranged searches the groups, counts and ranges.
struct SearchResult {
    CORE_RECORD(vandrelv1, SearchResult)
    std::optional<std::int64_t> TotalRows;
    std::optional<std::string> Bookmark;
    std::optional<std::string> By;
    std::shared_ptr<SearchFacetCounts> Counts;
    std::shared_ptr<SearchFacetCounts> Ranges;
    std::shared_ptr<std::vector<SearchResultRow>> Rows;
    std::shared_ptr<std::vector<SearchResultProperties>> Groups;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(TotalRows, "total_rows", core::Required),
            CORE_FIELD(Bookmark, "bookmark"),
            CORE_FIELD(By, "by"),
            CORE_FIELD(Counts, "counts"),
            CORE_FIELD(Ranges, "ranges"),
            CORE_FIELD(Rows, "rows"),
            CORE_FIELD(Groups, "groups"),
        };
    }
};

// The state of a search index.
struct SearchIndexInfo {
    CORE_RECORD(vandrelv1, SearchIndexInfo)
    std::optional<std::int64_t> CommittedSeq;
    std::optional<std::int64_t> DiskSize;
    std::optional<std::int64_t> DocCount;
    std::optional<std::int64_t> DocDelCount;
    std::optional<std::int64_t> PendingSeq;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(CommittedSeq, "committed_seq", core::Required),
            CORE_FIELD(DiskSize, "disk_size", core::Required),
            CORE_FIELD(DocCount, "doc_count", core::Required),
            CORE_FIELD(DocDelCount, "doc_del_count", core::Required),
            CORE_FIELD(PendingSeq, "pending_seq", core::Required),
        };
    }
};

// A search index's name and state.
struct SearchInfoResult {
    CORE_RECORD(vandrelv1, SearchInfoResult)
    std::optional<std::string> Name;
    std::shared_ptr<SearchIndexInfo> SearchIndex;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Name, "name", core::Required),
            CORE_FIELD(SearchIndex, "search_index", core::Required),
        };
    }
};

// One match of a geospatial query.
struct GeoResultRow {
    CORE_RECORD(vandrelv1, GeoResultRow)
    std::shared_ptr<Document> Doc;
    std::shared_ptr<GeoJSONGeometry> Geometry;
    std::optional<std::string> ID;
    std::optional<std::string> Rev;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Doc, "doc"),
            CORE_FIELD(Geometry, "geometry"),
            CORE_FIELD(ID, "id"),
            CORE_FIELD(Rev, "rev"),
        };
    }
};

// The result of a geospatial query; features and "type" depend on the
// query's format.
struct GeoResult {
    CORE_RECORD(vandrelv1, GeoResult)
    std::optional<std::string> Bookmark;
    std::shared_ptr<std::vector<GeoJSONFeature>> Features;
    std::shared_ptr<std::vector<GeoResultRow>> Rows;
    std::optional<std::string> Type;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Bookmark, "bookmark", core::Required),
            CORE_FIELD(Features, "features"),
            CORE_FIELD(Rows, "rows", core::Required),
            CORE_FIELD(Type, "type"),
        };
    }
};

// The statistics of a geospatial index.
struct GeoIndexStats {
    CORE_RECORD(vandrelv1, GeoIndexStats)
    std::optional<std::int64_t> DataSize;
    std::optional<std::int64_t> DiskSize;
    std::optional<std::int64_t> DocCount;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(DataSize, "data_size", core::Required),
            CORE_FIELD(DiskSize, "disk_size", core::Required),
            CORE_FIELD(DocCount, "doc_count", core::Required),
        };
    }
};

// A geospatial index's name and statistics.
struct GeoIndexInformation {
    CORE_RECORD(vandrelv1, GeoIndexInformation)
    std::shared_ptr<GeoIndexStats> GeoIndex;
    std::optional<std::string> Name;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(GeoIndex, "geo_index", core::Required),
            CORE_FIELD(Name, "name", core::Required),
        };
    }
};

// The number of partitioned indexes of each kind.
struct PartitionInformationIndexesIndexes {
    CORE_RECORD(vandrelv1, PartitionInformationIndexesIndexes)
    std::optional<std::int64_t> Search;
    std::optional<std::int64_t> View;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Search, "search"),
            CORE_FIELD(View, "view"),
        };
    }
};

// The partitioned indexes: how many, how many of each kind, and the limit.
struct PartitionInformationIndexes {
    CORE_RECORD(vandrelv1, PartitionInformationIndexes)
    std::optional<std::int64_t> Count;
    std::shared_ptr<PartitionInformationIndexesIndexes> Indexes;
    std::optional<std::int64_t> Limit;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Count, "count"),
            CORE_FIELD(Indexes, "indexes"),
            CORE_FIELD(Limit, "limit"),
        };
    }
};

// The sizes of a partition.
struct PartitionInformationSizes {
    CORE_RECORD(vandrelv1, PartitionInformationSizes)
    std::optional<std::int64_t> Active;
    std::optional<std::int64_t> External;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Active, "active"),
            CORE_FIELD(External, "external"),
        };
    }
};

// One partition of a partitioned database.
struct PartitionInformation {
    CORE_RECORD(vandrelv1, PartitionInformation)
    std::optional<std::string> DbName;
    std::optional<std::int64_t> DocCount;
    std::optional<std::int64_t> DocDelCount;
    std::optional<std::string> Partition;
    std::shared_ptr<PartitionInformationIndexes> PartitionedIndexes;
    std::shared_ptr<PartitionInformationSizes> Sizes;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(DbName, "db_name", core::Required),
            CORE_FIELD(DocCount, "doc_count", core::Required),
            CORE_FIELD(DocDelCount, "doc_del_count", core::Required),
            CORE_FIELD(Partition, "partition", core::Required),
            CORE_FIELD(PartitionedIndexes, "partitioned_indexes"),
            CORE_FIELD(Sizes, "sizes", core::Required),
        };
    }
};

VANDREL_DECLARE_DECODER(SearchAnalyzeResult)
VANDREL_DECLARE_DECODER(SearchResultRow)
VANDREL_DECLARE_DECODER(SearchResultProperties)
VANDREL_DECLARE_DECODER(SearchResult)
VANDREL_DECLARE_DECODER(SearchIndexInfo)
VANDREL_DECLARE_DECODER(SearchInfoResult)
VANDREL_DECLARE_DECODER(GeoResultRow)
VANDREL_DECLARE_DECODER(GeoResult)
VANDREL_DECLARE_DECODER(GeoIndexStats)
VANDREL_DECLARE_DECODER(GeoIndexInformation)
VANDREL_DECLARE_DECODER(PartitionInformationIndexesIndexes)
VANDREL_DECLARE_DECODER(PartitionInformationIndexes)
VANDREL_DECLARE_DECODER(PartitionInformationSizes)
VANDREL_DECLARE_DECODER(PartitionInformation)

// Every model of this header, for the generic round-trip test.
using SearchModels =
    std::tuple<SearchAnalyzeResult, SearchResultRow, SearchResultProperties, SearchResult, SearchIndexInfo,
               SearchInfoResult, GeoResultRow, GeoResult, GeoIndexStats, GeoIndexInformation,
               PartitionInformationIndexesIndexes, PartitionInformationIndexes, PartitionInformationSizes,
               PartitionInformation>;

}  // namespace dbclient::vandrelv1
