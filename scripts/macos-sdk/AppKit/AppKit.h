// Syntax-check stand-in for the AppKit umbrella: NSEvent's class methods for the pointer buttons,
// the double-click interval and system-defined events, and the general pasteboard, written from
// their documented interfaces.
#pragma once

#import <ApplicationServices/ApplicationServices.h>
#import <Foundation/Foundation.h>

// NSPoint is CGPoint itself, so Core Graphics points pass to NSEvent without conversion.
typedef CGPoint NSPoint;
extern const NSPoint NSZeroPoint;

// Only the system-defined event type is declared, keeping its value of 14.
typedef enum : NSUInteger { NSEventTypeSystemDefined = 14 } NSEventType;
typedef NSUInteger NSEventModifierFlags;

@interface NSGraphicsContext : NSObject
@end

@interface NSEvent : NSObject
@property(class, readonly) NSTimeInterval doubleClickInterval;
// Both of these are class properties, so they are read on NSEvent itself rather than on an
// instance.
@property(class, readonly) NSUInteger pressedMouseButtons;
+ (NSEvent *)otherEventWithType:(NSEventType)type
                       location:(NSPoint)location
                  modifierFlags:(NSEventModifierFlags)flags
                      timestamp:(NSTimeInterval)time
                   windowNumber:(NSInteger)wNum
                        context:(NSGraphicsContext *)unusedPassNil
                        subtype:(short)subtype
                          data1:(NSInteger)d1
                          data2:(NSInteger)d2;
@property(readonly) CGEventRef CGEvent;
@end

typedef NSString *NSPasteboardType;
extern NSPasteboardType const NSPasteboardTypeString;

// The protocol is empty because the category below only needs NSString to conform to it, so an
// array of strings fits the parameter of writeObjects:.
@protocol NSPasteboardWriting
@end

@interface NSString (NSPasteboardSupport) <NSPasteboardWriting>
@end

@interface NSPasteboardItem : NSObject
- (NSString *)stringForType:(NSPasteboardType)type;
@end

@interface NSPasteboard : NSObject
@property(class, readonly, strong) NSPasteboard *generalPasteboard;
// clearContents also returns an NSInteger; in AppKit, that value is the pasteboard's new change
// count.
@property(readonly) NSInteger changeCount;
@property(readonly, copy) NSArray<NSPasteboardItem *> *pasteboardItems;
- (NSInteger)clearContents;
- (BOOL)writeObjects:(NSArray<id<NSPasteboardWriting>> *)objects;
@end
