// Attaching and showing files in chats: import from here.
//
// - useAttachments(zorlId): the composer's attachments ({ picked, add, remove, clear, uploading,
//   ids }); pictures are checked ("type", "size") and scaled before upload, uploads run a few at a
//   time. attachFile(zorlId, file) does one upload and answers its attachment id.
// - FileViewer({ file: { name, type }, load }) and DeliveredFileViewer({ file: { id, name, type } }):
//   a file shown by its type; AttachmentChips lists the composer's attachments.
// - The delivered files of conversations: listDeliveredFiles, pinDeliveredFile, deleteDeliveredFile
//   (api/delivered-files).
// - Markdown({ text }): markdown without raw HTML.
export { useAttachments, attachFile, uploadedId, type Attachments, type Picked } from "./useAttachments";
export { FileViewer, DeliveredFileViewer, MediaPreview, type ViewedFile } from "./FileViewer";
export { AttachmentChips } from "./AttachmentChips";
export { Markdown, safeUrl } from "./Markdown";
export { sniffImage, viewerKind, shownType, nameForType, type ViewerKind } from "./detect";
export { PICTURE_TYPES, LARGEST_PICTURE, isPicture, pictureError, preparePicture, scalePlan } from "./pictures";
export { downloadBlob, runUpload, UPLOADS_AT_ONCE } from "./uploads";
export {
  listDeliveredFiles,
  pinDeliveredFile,
  deleteDeliveredFile,
  newestByName,
  type DeliveredFile,
} from "../api/delivered-files";
