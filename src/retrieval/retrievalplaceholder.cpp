// Replaced by the retrieval pipeline.
