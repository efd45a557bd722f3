#include "gibbs/qorn_listing.h"

#include "common/stop.h"

namespace zav::gibbs {

void label_line(std::string_view text) { formatted_line("(1X,T1,A60)", text); }

void label_int(std::string_view text, std::int64_t value) {
  formatted_line("(1X,T1,A60,I11)", text, static_cast<std::int32_t>(value));
}

void label_real(std::string_view text, double value) { formatted_line("(1X,T1,A60,F18.8)", text, value); }

void text50(std::string_view text) { formatted_line("(1X,T1,A50)", text); }

void text50_real(std::string_view text, double value) { formatted_line("(1X,T1,A50,F18.8)", text, value); }

void count60(std::string_view text, std::int64_t value) {
  formatted_line("(1X,T1,A60,I8)", text, static_cast<std::int32_t>(value));
}

void empty_line() { (void)fio::write_line(fio::kStdout, ""); }

void qorn_terminates() {
  free_line(" ");
  free_line("QORN terminates.");
  stop_run(16);
}

void stop16() { stop_run(16); }

}  // namespace zav::gibbs
