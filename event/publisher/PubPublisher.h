#pragma once
// The consumer the publisher queue drives: init before the first item, publish per item,
// destroy at the end. Failures are thrown as PubError. The consumer owns every item it is
// given: publish frees it, and so does discard, which gets the items still queued when the
// consumer failed.
class PubPublisher {
 public:
  virtual ~PubPublisher() = default;
  virtual void init() = 0;
  virtual void destroy() = 0;
  virtual void publish(void *item) = 0;
  virtual void discard(void *item) = 0;
};
