// Scans from files: text, PLY and PCD (placeholder until the readers land).
#include "fitting/scan_reader.h"

ScanReadResult read_scan_file(const std::string& path, const ReadProgress&) {
  ScanReadResult r;
  r.error = (path == "-" ? std::string("stdin") : path) + ": reader not built yet";
  return r;
}

ScanReadResult read_scan_memory(const char*, std::size_t, const std::string& name) {
  ScanReadResult r;
  r.error = name + ": reader not built yet";
  return r;
}

const char* scan_format_name(ScanFormat format) {
  switch (format) {
    case ScanFormat::kPly: return "ply";
    case ScanFormat::kPcd: return "pcd";
    case ScanFormat::kText: break;
  }
  return "text";
}
