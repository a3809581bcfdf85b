// The feedback dialog: a message for the reader's own mail program.
export { FeedbackDialog, type FeedbackDialogProps } from "./FeedbackDialog";
export {
  clipboardText,
  FALLBACK_INFO,
  feedbackBody,
  feedbackDetails,
  feedbackSubject,
  mailtoAddress,
  PAGE_VERSION,
  readFeedbackInfo,
  sendFeedback,
  type FeedbackInfo,
} from "./message";
