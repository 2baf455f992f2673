// A multi-page document the I/O component keeps open: a writer's state together with the stream
// it writes to. The component closes it when it is destroyed.
#pragma once

class TIOParams;

class TPXIOOpenDocument {
 public:
  virtual ~TPXIOOpenDocument() = default;
  // Finishes the document (a PDF document takes its information texts from Params) and
  // releases the writer's state and its stream.
  virtual void Close(TIOParams* Params) = 0;
};
