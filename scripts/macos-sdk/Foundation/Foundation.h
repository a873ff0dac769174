// Syntax-check stand-in for the Foundation umbrella: the classes, methods and literals our macOS
// sources use, written from their documented interfaces.
#pragma once

#include <stdint.h>

// On the 64-bit macOS targets, long is pointer-wide, so NSInteger and NSUInteger are 64 bits.
typedef long NSInteger;
typedef unsigned long NSUInteger;
typedef double NSTimeInterval;
typedef bool BOOL;
#define YES __objc_yes
#define NO __objc_no
// nullptr converts to any object pointer in Objective-C++, so nil works wherever an object is
// expected.
#define nil nullptr

typedef NSUInteger NSStringEncoding;
// The fixed underlying type lets the constant pass as an NSStringEncoding without a cast.
enum : NSStringEncoding { NSUTF8StringEncoding = 4 };

@protocol NSCopying
@end

typedef struct {
    unsigned long state;
    // Under ARC, __unsafe_unretained keeps this pointer from retaining the objects it points to.
    __unsafe_unretained id *itemsPtr;
    unsigned long *mutationsPtr;
    unsigned long extra[5];
} NSFastEnumerationState;

// A for-in loop calls this repeatedly; each call returns how many objects it placed, and 0 ends
// the loop.
@protocol NSFastEnumeration
- (NSUInteger)countByEnumeratingWithState:(NSFastEnumerationState *)state
                                  objects:(__unsafe_unretained id[])buffer
                                    count:(NSUInteger)len;
@end

__attribute__((objc_root_class))
@interface NSObject
+ (instancetype)alloc;
+ (instancetype)new;
- (instancetype)init;
@end

@interface NSData : NSObject
@property(readonly) const void *bytes;
@property(readonly) NSUInteger length;
@end

@interface NSString : NSObject <NSCopying>
- (instancetype)initWithBytes:(const void *)bytes length:(NSUInteger)len encoding:(NSStringEncoding)encoding;
- (NSData *)dataUsingEncoding:(NSStringEncoding)encoding;
// The returned C string belongs to the NSString, and the caller must not free it.
@property(readonly) const char *UTF8String;
@end

@interface NSNumber : NSObject <NSCopying>
+ (NSNumber *)numberWithBool:(BOOL)value;
@end

@interface NSArray<__covariant ObjectType> : NSObject <NSFastEnumeration>
+ (instancetype)arrayWithObjects:(const ObjectType[])objects count:(NSUInteger)cnt;
@end

@interface NSDictionary<KeyType, __covariant ObjectType> : NSObject <NSFastEnumeration>
+ (instancetype)dictionaryWithObjects:(const ObjectType[])objects
                              forKeys:(const id<NSCopying>[])keys
                                count:(NSUInteger)cnt;
@end

@interface NSError : NSObject
@property(readonly, copy) NSString *localizedDescription;
@end
