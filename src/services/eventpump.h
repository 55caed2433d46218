#pragma once

// "Let pending window events be processed": handlers call this in the middle of
// their steps, so timer ticks and clicks may run there. Tests replace it to fire a
// chosen action at exactly that point.
class EventPump {
public:
    virtual ~EventPump() = default;
    virtual void processEvents() = 0;
};

class QtEventPump final : public EventPump {
public:
    void processEvents() override;
};
