import { useEffect, useRef, useState } from "react";
import {
  clipboardText,
  type FeedbackAboutRecord,
  feedbackBody,
  feedbackDetails,
  type FeedbackInfo,
  feedbackSubject,
  readFeedbackInfo,
  sendFeedback,
} from "./message";
import { useEscape } from "../shell/escape";
import "./feedback.css";

export interface FeedbackDialogProps {
  readonly about: FeedbackAboutRecord | null;
  /** The shell's description of the page the reader is on. */
  readonly page: string | null;
  readonly onClose: () => void;
}

/** Composes a feedback message for the reader's own mail program; the program sends nothing itself. */
export function FeedbackDialog({ about, page, onClose }: FeedbackDialogProps) {
  const [info, setInfo] = useState<FeedbackInfo | null>(null);
  const [message, setMessage] = useState("");
  const [status, setStatus] = useState("");
  const [opening, setOpening] = useState(false);
  const field = useRef<HTMLTextAreaElement>(null);

  useEffect(() => {
    let live = true;
    void readFeedbackInfo().then((read) => live && setInfo(read));
    field.current?.focus();
    return () => {
      live = false;
    };
  }, []);

  useEscape(onClose);

  const details = info ? feedbackDetails(info, page, about) : null;
  const compose = () => {
    const subject = feedbackSubject(info!, about);
    return { subject, body: feedbackBody(message, details!) };
  };

  const copy = async () => {
    if (!info) return;
    const { subject, body } = compose();
    try {
      await navigator.clipboard.writeText(clipboardText(info.to, subject, body));
      setStatus(`Copied. Paste it into an email to ${info.to}.`);
    } catch {
      setStatus(`Could not copy. Write to ${info.to}.`);
    }
  };

  const open = async () => {
    if (!info || opening) return;
    const { subject, body } = compose();
    setOpening(true);
    const sent = await sendFeedback(info.to, subject, body);
    setOpening(false);
    setStatus(sent ? "Your mail app has the message. Send it from there." : "No mail app opened. Copy the message instead.");
  };

  return (
    <div className="feedback-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className="feedback" role="dialog" aria-modal="true" aria-label="Send feedback" data-dialog="feedback">
        <h2>Send feedback</h2>
        <p>Tell us what works, what doesn't, and what you'd like.</p>
        <p>
          It goes from your own email to <strong>{info?.to ?? "…"}</strong>.
        </p>
        <label className="feedback-field">
          <span>Your message</span>
          <textarea
            ref={field}
            rows={6}
            value={message}
            placeholder={about ? "What reads wrong, and what should it say?" : "Your message…"}
            onChange={(event) => {
              setMessage(event.target.value);
              if (!opening) setStatus("");
            }}
          />
        </label>
        <p>Sent with it, and nothing else:</p>
        <pre className="feedback-details">{details ? details.join("\n\n") : "…"}</pre>
        <div className="feedback-buttons">
          <button
            type="button"
            className="primary"
            aria-label="Copy the message, to paste into any email"
            disabled={!info}
            onClick={() => void copy()}
          >
            Copy
          </button>
          <button
            type="button"
            aria-label="Open the message in your mail app"
            disabled={!info || opening}
            onClick={() => void open()}
          >
            Open in Mail
          </button>
          <button type="button" onClick={onClose}>
            Close
          </button>
        </div>
        <p className="feedback-status" role="status">
          {status}
        </p>
      </div>
    </div>
  );
}
