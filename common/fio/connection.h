// Inside the file layer: the connection of one unit to an open file, and the
// lookup of connections by unit number. Only the layer's own sources use
// this header; everything above it speaks in units (units.h).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "common/fio/status.h"
#include "common/fio/units.h"

namespace zav::fio::detail {

class Connection {
 public:
  Connection(int unit, std::FILE* file, bool owns, std::string name, const OpenSpec& spec);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int unit() const { return unit_; }
  const std::string& name() const { return name_; }
  Form form() const { return form_; }
  Access access() const { return access_; }
  Action action() const { return action_; }
  bool scratch() const { return scratch_; }
  bool result() const { return result_; }
  void set_result(bool result) { result_ = result; }
  bool is_std_stream() const { return !owns_; }
  std::int64_t recl() const { return recl_; }
  bool same_file(dev_t dev, ino_t ino) const { return has_id_ && dev == dev_ && ino == ino_; }
  void set_file_id(dev_t dev, ino_t ino) {
    dev_ = dev;
    ino_ = ino;
    has_id_ = true;
  }
  void set_scratch() { scratch_ = true; }

  // Checks the action and form and switches the stdio stream to reading or
  // writing. `form` is the form the transfer needs.
  IoStatus begin_read(Form form);
  IoStatus begin_write(Form form);

  // Raw bytes at the current position. read_bytes returns the count read.
  std::size_t read_bytes(void* p, std::size_t n);
  bool write_bytes(const void* p, std::size_t n);
  bool skip_bytes(std::int64_t n);

  // One text record without its line end. The view stays valid until the
  // next operation on the connection.
  IoStatus read_text_record(std::string_view& record);
  IoStatus write_text_record(std::string_view record);

  std::int64_t tell();
  bool seek(std::int64_t offset);  // 0-based
  std::int64_t size();

  IoStatus rewind();
  IoStatus backspace();
  IoStatus cut_to(std::int64_t size);
  IoStatus flush();
  // Flushes, cuts a sequential file after its last write, closes; with
  // `remove` deletes the file.
  IoStatus close(bool remove);

  IoStatus os_error(const char* what) const;

 private:
  IoStatus cut_after_writes();
  IoStatus backspace_formatted();
  IoStatus backspace_unformatted();

  int unit_;
  std::FILE* f_;
  bool owns_;
  std::string name_;
  Form form_;
  Access access_;
  Action action_;
  bool scratch_ = false;
  std::int64_t recl_;
  bool result_ = false;  // a result file of the run (OpenSpec::result)
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  bool has_id_ = false;
  bool regular_ = false;

  enum class Op { None, Read, Write };
  Op last_ = Op::None;
  bool written_ = false;    // sequential writes since the last positioning
  bool after_end_ = false;  // the last read met the end of the file
  char* line_ = nullptr;    // getline buffer (malloc'ed by getline)
  std::size_t line_cap_ = 0;
  std::unique_ptr<char[]> buffer_;
};

// The connection of a unit, or nullptr when it is not connected.
Connection* find(int unit);
// The connection of a unit; an unconnected unit is connected to "fort.N"
// with the given form. On failure returns nullptr and sets status.
Connection* acquire(int unit, Form form, IoStatus& status);

}  // namespace zav::fio::detail
