// SPDX-License-Identifier: AGPL-3.0-or-later
// The part of the note service's protocol this program speaks: the records, exceptions and
// calls it uses, with the field ids and argument ids the service documents, so the binary
// protocol matches the service's on the wire. Unused fields are left out (an older or newer
// peer skips unknown ids). The C++ client and the tests' Python fake are generated from here.

namespace cpp edam
namespace py edam

typedef i32 UserID
typedef string Guid
typedef i64 Timestamp

enum EDAMErrorCode {
    UNKNOWN = 1,
    BAD_DATA_FORMAT = 2,
    PERMISSION_DENIED = 3,
    INTERNAL_ERROR = 4,
    DATA_REQUIRED = 5,
    LIMIT_REACHED = 6,
    QUOTA_REACHED = 7,
    INVALID_AUTH = 8,
    AUTH_EXPIRED = 9,
    DATA_CONFLICT = 10,
    ENML_VALIDATION = 11,
    SHARD_UNAVAILABLE = 12,
    LEN_TOO_SHORT = 13,
    LEN_TOO_LONG = 14,
    TOO_FEW = 15,
    TOO_MANY = 16,
    UNSUPPORTED_OPERATION = 17,
    TAKEN_DOWN = 18,
    RATE_LIMIT_REACHED = 19
}

enum PrivilegeLevel {
    NORMAL = 1,
    PREMIUM = 3,
    VIP = 5,
    MANAGER = 7,
    SUPPORT = 8,
    ADMIN = 9
}

enum NoteSortOrder {
    CREATED = 1,
    UPDATED = 2,
    RELEVANCE = 3,
    UPDATE_SEQUENCE_NUMBER = 4,
    TITLE = 5
}

enum SharedNotebookPrivilegeLevel {
    READ_NOTEBOOK = 0,
    MODIFY_NOTEBOOK_PLUS_ACTIVITY = 1,
    READ_NOTEBOOK_PLUS_ACTIVITY = 2,
    GROUP = 3,
    FULL_ACCESS = 4,
    BUSINESS_FULL_ACCESS = 5
}

exception EDAMUserException {
    1: required EDAMErrorCode errorCode,
    2: optional string parameter
}

exception EDAMSystemException {
    1: required EDAMErrorCode errorCode,
    2: optional string message,
    3: optional i32 rateLimitDuration
}

exception EDAMNotFoundException {
    1: optional string identifier,
    2: optional string key
}

struct Data {
    1: optional binary bodyHash,
    2: optional i32 size,
    3: optional binary body
}

struct User {
    1: optional UserID id,
    2: optional string username,
    3: optional string email,
    4: optional string name,
    6: optional string timezone,
    7: optional PrivilegeLevel privilege,
    9: optional Timestamp created,
    10: optional Timestamp updated,
    11: optional Timestamp deleted,
    13: optional bool active,
    14: optional string shardId
}

struct PublicUserInfo {
    1: required UserID userId,
    2: optional string shardId,
    7: optional PrivilegeLevel privilege,
    4: optional string username,
    5: optional string noteStoreUrl,
    6: optional string webApiUrlPrefix
}

struct LazyMap {
    1: optional set<string> keysOnly,
    2: optional map<string, string> fullMap
}

struct ResourceAttributes {
    1: optional string sourceURL,
    2: optional Timestamp timestamp,
    10: optional string fileName,
    11: optional bool attachment,
    12: optional LazyMap applicationData
}

struct Resource {
    1: optional Guid guid,
    2: optional Guid noteGuid,
    3: optional Data data,
    4: optional string mime,
    5: optional i16 width,
    6: optional i16 height,
    7: optional i16 duration,
    8: optional bool active,
    9: optional Data recognition,
    11: optional ResourceAttributes attributes,
    12: optional i32 updateSequenceNum,
    13: optional Data alternateData
}

struct NoteAttributes {
    1: optional double subjectDate,
    10: optional double latitude,
    11: optional double longitude,
    12: optional double altitude,
    13: optional string author,
    14: optional string source,
    15: optional string sourceURL,
    16: optional string sourceApplication,
    17: optional Timestamp shareDate,
    18: optional i64 reminderOrder,
    19: optional Timestamp reminderDoneTime,
    20: optional Timestamp reminderTime,
    21: optional string placeName,
    22: optional string contentClass,
    23: optional LazyMap applicationData
}

struct Note {
    1: optional Guid guid,
    2: optional string title,
    3: optional string content,
    4: optional binary contentHash,
    5: optional i32 contentLength,
    6: optional Timestamp created,
    7: optional Timestamp updated,
    8: optional Timestamp deleted,
    9: optional bool active,
    10: optional i32 updateSequenceNum,
    11: optional string notebookGuid,
    12: optional list<Guid> tagGuids,
    13: optional list<Resource> resources,
    14: optional NoteAttributes attributes,
    15: optional list<string> tagNames
}

struct Publishing {
    1: optional string uri,
    2: optional NoteSortOrder order,
    3: optional bool ascending,
    4: optional string publicDescription
}

struct SharedNotebook {
    1: optional i64 id,
    2: optional UserID userId,
    3: optional Guid notebookGuid,
    4: optional string email,
    5: optional bool notebookModifiable,
    6: optional bool requireLogin,
    7: optional Timestamp serviceCreated,
    10: optional Timestamp serviceUpdated,
    8: optional string shareKey,
    9: optional string username,
    11: optional SharedNotebookPrivilegeLevel privilege,
    12: optional bool allowPreview
}

struct Notebook {
    1: optional Guid guid,
    2: optional string name,
    5: optional i32 updateSequenceNum,
    6: optional bool defaultNotebook,
    7: optional Timestamp serviceCreated,
    8: optional Timestamp serviceUpdated,
    10: optional Publishing publishing,
    11: optional bool published,
    12: optional string stack,
    13: optional list<i64> sharedNotebookIds,
    14: optional list<SharedNotebook> sharedNotebooks
}

struct LinkedNotebook {
    2: optional string shareName,
    3: optional string username,
    4: optional string shardId,
    5: optional string shareKey,
    6: optional string uri,
    7: optional Guid guid,
    8: optional i32 updateSequenceNum,
    9: optional string noteStoreUrl,
    10: optional string webApiUrlPrefix,
    11: optional string stack,
    12: optional i32 businessId
}

struct Tag {
    1: optional Guid guid,
    2: optional string name,
    3: optional Guid parentGuid,
    4: optional i32 updateSequenceNum
}

struct SavedSearch {
    1: optional Guid guid,
    2: optional string name,
    3: optional string query,
    5: optional i32 updateSequenceNum
}

struct AuthenticationResult {
    1: required Timestamp currentTime,
    2: required string authenticationToken,
    3: required Timestamp expiration,
    4: optional User user,
    5: optional PublicUserInfo publicUserInfo,
    6: optional string noteStoreUrl,
    7: optional string webApiUrlPrefix
}

struct SyncState {
    1: required Timestamp currentTime,
    2: required Timestamp fullSyncBefore,
    3: required i32 updateCount,
    4: optional i64 uploaded,
    5: optional Timestamp userLastUpdated
}

struct SyncChunk {
    1: required Timestamp currentTime,
    2: optional i32 chunkHighUSN,
    3: required i32 updateCount,
    4: optional list<Note> notes,
    5: optional list<Notebook> notebooks,
    6: optional list<Tag> tags,
    7: optional list<SavedSearch> searches,
    8: optional list<Resource> resources,
    9: optional list<Guid> expungedNotes,
    10: optional list<Guid> expungedNotebooks,
    11: optional list<Guid> expungedTags,
    12: optional list<Guid> expungedSearches,
    13: optional list<LinkedNotebook> linkedNotebooks,
    14: optional list<Guid> expungedLinkedNotebooks
}

struct SyncChunkFilter {
    1: optional bool includeNotes,
    2: optional bool includeNoteResources,
    3: optional bool includeNoteAttributes,
    4: optional bool includeNotebooks,
    5: optional bool includeTags,
    6: optional bool includeSearches,
    7: optional bool includeResources,
    8: optional bool includeLinkedNotebooks,
    9: optional bool includeExpunged,
    10: optional bool includeNoteApplicationDataFullMap,
    11: optional string requireNoteContentClass,
    12: optional bool includeResourceApplicationDataFullMap,
    13: optional bool includeNoteResourceApplicationDataFullMap,
    15: optional string notebookGuids
}

struct NoteFilter {
    1: optional i32 order,
    2: optional bool ascending,
    3: optional string words,
    4: optional Guid notebookGuid,
    5: optional list<Guid> tagGuids,
    6: optional string timeZone,
    7: optional bool inactive,
    8: optional string emphasized
}

struct NoteList {
    1: required i32 startIndex,
    2: required i32 totalNotes,
    3: required list<Note> notes,
    4: optional list<string> stoppedWords,
    5: optional list<string> searchedWords,
    6: optional i32 updateCount
}

struct NoteMetadata {
    1: required Guid guid,
    2: optional string title,
    5: optional i32 contentLength,
    6: optional Timestamp created,
    7: optional Timestamp updated,
    8: optional Timestamp deleted,
    10: optional i32 updateSequenceNum,
    11: optional string notebookGuid,
    12: optional list<Guid> tagGuids,
    14: optional NoteAttributes attributes,
    20: optional string largestResourceMime,
    21: optional i32 largestResourceSize
}

struct NotesMetadataList {
    1: required i32 startIndex,
    2: required i32 totalNotes,
    3: required list<NoteMetadata> notes,
    4: optional list<string> stoppedWords,
    5: optional list<string> searchedWords,
    6: optional i32 updateCount
}

struct NotesMetadataResultSpec {
    2: optional bool includeTitle,
    5: optional bool includeContentLength,
    6: optional bool includeCreated,
    7: optional bool includeUpdated,
    8: optional bool includeDeleted,
    10: optional bool includeUpdateSequenceNum,
    11: optional bool includeNotebookGuid,
    12: optional bool includeTagGuids,
    14: optional bool includeAttributes,
    20: optional bool includeLargestResourceMime,
    21: optional bool includeLargestResourceSize
}

service UserStore {
    User getUser(1: string authenticationToken)
        throws (1: EDAMUserException userException, 2: EDAMSystemException systemException),

    PublicUserInfo getPublicUserInfo(1: string username)
        throws (1: EDAMNotFoundException notFoundException,
                2: EDAMSystemException systemException,
                3: EDAMUserException userException)
}

service NoteStore {
    SyncState getSyncState(1: string authenticationToken)
        throws (1: EDAMUserException userException, 2: EDAMSystemException systemException),

    SyncChunk getFilteredSyncChunk(1: string authenticationToken, 2: i32 afterUSN,
                                   3: i32 maxEntries, 4: SyncChunkFilter filter)
        throws (1: EDAMUserException userException, 2: EDAMSystemException systemException),

    SyncState getLinkedNotebookSyncState(1: string authenticationToken,
                                         2: LinkedNotebook linkedNotebook)
        throws (1: EDAMUserException userException, 2: EDAMSystemException systemException,
                3: EDAMNotFoundException notFoundException),

    SyncChunk getLinkedNotebookSyncChunk(1: string authenticationToken,
                                         2: LinkedNotebook linkedNotebook, 3: i32 afterUSN,
                                         4: i32 maxEntries, 5: bool fullSyncOnly)
        throws (1: EDAMUserException userException, 2: EDAMSystemException systemException,
                3: EDAMNotFoundException notFoundException),

    list<Notebook> listNotebooks(1: string authenticationToken)
        throws (1: EDAMUserException userException, 2: EDAMSystemException systemException),

    Notebook getNotebook(1: string authenticationToken, 2: Guid guid)
        throws (1: EDAMUserException userException, 2: EDAMSystemException systemException,
                3: EDAMNotFoundException notFoundException),

    Notebook getDefaultNotebook(1: string authenticationToken)
        throws (1: EDAMUserException userException, 2: EDAMSystemException systemException),

    Notebook createNotebook(1: string authenticationToken, 2: Notebook notebook)
        throws (1: EDAMUserException userException, 2: EDAMSystemException systemException),

    i32 updateNotebook(1: string authenticationToken, 2: Notebook notebook)
        throws (1: EDAMUserException userException, 2: EDAMSystemException systemException,
                3: EDAMNotFoundException notFoundException),

    NoteList findNotes(1: string authenticationToken, 2: NoteFilter filter, 3: i32 offset,
                       4: i32 maxNotes)
        throws (1: EDAMUserException userException, 2: EDAMSystemException systemException,
                3: EDAMNotFoundException notFoundException),

    NotesMetadataList findNotesMetadata(1: string authenticationToken, 2: NoteFilter filter,
                                        3: i32 offset, 4: i32 maxNotes,
                                        5: NotesMetadataResultSpec resultSpec)
        throws (1: EDAMUserException userException, 2: EDAMSystemException systemException,
                3: EDAMNotFoundException notFoundException),

    Note getNote(1: string authenticationToken, 2: Guid guid, 3: bool withContent,
                 4: bool withResourcesData, 5: bool withResourcesRecognition,
                 6: bool withResourcesAlternateData)
        throws (1: EDAMUserException userException, 2: EDAMSystemException systemException,
                3: EDAMNotFoundException notFoundException),

    string getNoteApplicationDataEntry(1: string authenticationToken, 2: Guid guid,
                                       3: string key)
        throws (1: EDAMUserException userException, 2: EDAMSystemException systemException,
                3: EDAMNotFoundException notFoundException),

    i32 setNoteApplicationDataEntry(1: string authenticationToken, 2: Guid guid,
                                    3: string key, 4: string value)
        throws (1: EDAMUserException userException, 2: EDAMSystemException systemException,
                3: EDAMNotFoundException notFoundException),

    string getNoteContent(1: string authenticationToken, 2: Guid guid)
        throws (1: EDAMUserException userException, 2: EDAMSystemException systemException,
                3: EDAMNotFoundException notFoundException),

    list<string> getNoteTagNames(1: string authenticationToken, 2: Guid guid)
        throws (1: EDAMUserException userException, 2: EDAMSystemException systemException,
                3: EDAMNotFoundException notFoundException),

    Note createNote(1: string authenticationToken, 2: Note note)
        throws (1: EDAMUserException userException, 2: EDAMSystemException systemException,
                3: EDAMNotFoundException notFoundException),

    Note updateNote(1: string authenticationToken, 2: Note note)
        throws (1: EDAMUserException userException, 2: EDAMSystemException systemException,
                3: EDAMNotFoundException notFoundException),

    i32 deleteNote(1: string authenticationToken, 2: Guid guid)
        throws (1: EDAMUserException userException, 2: EDAMSystemException systemException,
                3: EDAMNotFoundException notFoundException),

    Resource getResource(1: string authenticationToken, 2: Guid guid, 3: bool withData,
                         4: bool withRecognition, 5: bool withAttributes,
                         6: bool withAlternateData)
        throws (1: EDAMUserException userException, 2: EDAMSystemException systemException,
                3: EDAMNotFoundException notFoundException),

    Resource getResourceByHash(1: string authenticationToken, 2: Guid noteGuid,
                               3: binary contentHash, 4: bool withData,
                               5: bool withRecognition, 6: bool withAlternateData)
        throws (1: EDAMUserException userException, 2: EDAMSystemException systemException,
                3: EDAMNotFoundException notFoundException),

    Notebook getPublicNotebook(1: UserID userId, 2: string publicUri)
        throws (1: EDAMSystemException systemException,
                2: EDAMNotFoundException notFoundException),

    SharedNotebook createSharedNotebook(1: string authenticationToken,
                                        2: SharedNotebook sharedNotebook)
        throws (1: EDAMUserException userException,
                2: EDAMNotFoundException notFoundException,
                3: EDAMSystemException systemException),

    i32 sendMessageToSharedNotebookMembers(1: string authenticationToken, 2: Guid notebookGuid,
                                           3: string messageText, 4: list<string> recipients)
        throws (1: EDAMUserException userException,
                2: EDAMNotFoundException notFoundException,
                3: EDAMSystemException systemException),

    LinkedNotebook createLinkedNotebook(1: string authenticationToken,
                                        2: LinkedNotebook linkedNotebook)
        throws (1: EDAMUserException userException,
                2: EDAMNotFoundException notFoundException,
                3: EDAMSystemException systemException),

    i32 updateLinkedNotebook(1: string authenticationToken, 2: LinkedNotebook linkedNotebook)
        throws (1: EDAMUserException userException,
                2: EDAMNotFoundException notFoundException,
                3: EDAMSystemException systemException),

    list<LinkedNotebook> listLinkedNotebooks(1: string authenticationToken)
        throws (1: EDAMUserException userException,
                2: EDAMNotFoundException notFoundException,
                3: EDAMSystemException systemException),

    i32 expungeLinkedNotebook(1: string authenticationToken, 2: Guid guid)
        throws (1: EDAMUserException userException,
                2: EDAMNotFoundException notFoundException,
                3: EDAMSystemException systemException),

    AuthenticationResult authenticateToSharedNotebook(1: string shareKeyOrGlobalId,
                                                      2: string authenticationToken)
        throws (1: EDAMUserException userException,
                2: EDAMNotFoundException notFoundException,
                3: EDAMSystemException systemException),

    SharedNotebook getSharedNotebookByAuth(1: string authenticationToken)
        throws (1: EDAMUserException userException,
                2: EDAMNotFoundException notFoundException,
                3: EDAMSystemException systemException)
}
